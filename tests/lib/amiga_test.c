/* Renderers in an Amiga model through the public header: the samples of
 * `tamzel-cli render --sound ... --format raw` in each sample format, rate and channel
 * count (32-bit integers its 24-bit samples widened), the song's length at a
 * rate that 50 does not divide, positions in frames at the renderer's rate,
 * the choices each model refuses, the exact mode's bytes unchanged through
 * the new call, seeks against a straight render, the voices heard, and
 * renderers made and freed while their snapshots build.
 * Usage: amiga_test FIXTURE_DIR CLI_RENDER_DIR */
#include "render_support.h"

static const char* fixtures;
static const char* references;

/* Sizes that cut ticks, frames and samples everywhere. */
static const size_t odd_pieces[] = {1, 7, 881, 3841, 3839, 5, 13, 2, 4096, 19201, 9973};

static tamzel_sound sound_of(tamzel_sound_model model, int led, uint32_t separation, tamzel_clock clock,
                             uint32_t rate, tamzel_sample_format format)
{
    tamzel_sound s;
    tamzel_sound_init(&s);
    s.model = model;
    s.led = led;
    s.separation = separation;
    s.clock = clock;
    s.rate = rate;
    s.format = format;
    return s;
}

static tamzel_renderer* new_amiga(tamzel_module* m, int channels, uint32_t passes, const tamzel_sound* sound)
{
    tamzel_renderer* r = NULL;
    const tamzel_error e = m ? tamzel_renderer_new_with_sound(m, channels, passes, sound, &r) : TAMZEL_ERROR_INVALID_ARGUMENT;
    if (e != TAMZEL_OK)
        fprintf(stderr, "renderer_new_with_sound: %s\n", tamzel_error_text(e));
    return r;
}

/* The command line's little-endian samples as the library hands them out: the
 * 16-bit ones and floats in the machine's order, 24-bit ones left-justified
 * in 32 bits. */
static unsigned char* as_caller_takes(const unsigned char* ref, size_t size, tamzel_sample_format format,
                                      size_t* out_size)
{
    const size_t width = format == TAMZEL_SAMPLE_S16 ? 2 : format == TAMZEL_SAMPLE_S32 ? 3 : 4;
    const size_t count = size / width;
    const size_t out_width = format == TAMZEL_SAMPLE_S16 ? 2 : 4;
    unsigned char* out = (unsigned char*)malloc(count * out_width + 1);
    size_t i;
    for (i = 0; out && i < count; ++i) {
        const unsigned char* p = ref + width * i;
        if (format == TAMZEL_SAMPLE_S16) {
            const int16_t v = (int16_t)(uint16_t)(p[0] | p[1] << 8);
            memcpy(out + 2 * i, &v, 2);
        } else if (format == TAMZEL_SAMPLE_S32) {
            const int32_t v = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24);
            memcpy(out + 4 * i, &v, 4);
        } else {
            const uint32_t bits = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
            float v;
            memcpy(&v, &bits, 4);
            memcpy(out + 4 * i, &v, 4);
        }
    }
    *out_size = count * out_width;
    return out;
}

static void test_same_as_command_line(void)
{
    static const struct {
        const char* file;
        int channels;
        uint32_t passes;
        tamzel_sound_model model;
        int led;
        uint32_t separation;
        tamzel_clock clock;
        uint32_t rate;
        tamzel_sample_format format;
        const char* reference;
        uint64_t frames; /* the passes at the rate: (ticks * rate) / 50 */
    } cases[] = {
        {"v3.vlm", 2, 1, TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_DEFAULT, "v3-a500.raw",
         293 * 960},
        {"v3.vlm", 2, 1, TAMZEL_SOUND_A1200, 1, 50, TAMZEL_CLOCK_NTSC, 96000, TAMZEL_SAMPLE_F32,
         "v3-a1200-led-ntsc-f32.raw", 293 * 1920},
        {"v3.vlm", 1, 2, TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 11025, TAMZEL_SAMPLE_S32,
         "v3-a500-s24-11025-mono.raw", 485 * 11025 / 50},
        {"v3.vlm", 2, 1, TAMZEL_SOUND_A1200, 0, 0, TAMZEL_CLOCK_PAL, 44100, TAMZEL_SAMPLE_S16,
         "v3-a1200-44100.raw", 293 * 882},
        {"kvrn.vlm", 1, 1, TAMZEL_SOUND_A500, 1, 100, TAMZEL_CLOCK_PAL, 22050, TAMZEL_SAMPLE_F32,
         "kvrn-a500-led-f32-mono.raw", 101 * 441},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const tamzel_sound sound = sound_of(cases[i].model, cases[i].led, cases[i].separation, cases[i].clock,
                                            cases[i].rate, cases[i].format);
        const tamzel_sample_format format = cases[i].format == TAMZEL_SAMPLE_DEFAULT ? TAMZEL_SAMPLE_S16 : cases[i].format;
        const size_t width = format == TAMZEL_SAMPLE_S16 ? 2 : 4;
        char path[4096];
        size_t ref_size = 0, expected_size = 0, lib_size = 0, k;
        unsigned char* ref = check_read_file(check_path(path, sizeof path, references, cases[i].reference), &ref_size);
        unsigned char* expected = ref ? as_caller_takes(ref, ref_size, format, &expected_size) : NULL;
        tamzel_module* m = load_fixture(fixtures, cases[i].file);
        tamzel_renderer* r = new_amiga(m, cases[i].channels, cases[i].passes, &sound);
        unsigned char* lib = render_to_end(r, odd_pieces, sizeof odd_pieces / sizeof odd_pieces[0], &lib_size);
        int audible = 0;
        fprintf(stderr, "-- %s\n", cases[i].reference);
        if (CHECK(expected && lib)) {
            CHECK_EQ_U64(lib_size, cases[i].frames * (uint64_t)cases[i].channels * width);
            CHECK(same_bytes(lib, lib_size, expected, expected_size, "library against tamzel-cli"));
            for (k = 0; k < lib_size; ++k)
                audible = audible || lib[k] != 0;
            CHECK(audible);
            if (format == TAMZEL_SAMPLE_S32) {
                int low_bits = 0; /* left-justified 24 bits leave the low byte 0 */
                for (k = 0; k < lib_size; k += 4) {
                    int32_t v;
                    memcpy(&v, lib + k, 4);
                    low_bits = low_bits || (v & 0xFF) != 0;
                }
                CHECK(!low_bits);
            }
        }
        CHECK(tamzel_render(r, lib, 100) == 0); /* ended, and stays so */
        free(ref);
        free(expected);
        free(lib);
        tamzel_renderer_free(r);
        tamzel_module_free(m);
    }
}

static void test_position(void)
{
    /* Mono 32-bit at 11025 Hz: 4 bytes a frame; ticks of 220 and 221 frames
     * in turn (tick t starts at frame t * 11025 / 50, rounded down). v3 reads
     * step 0 row 0 on tick 5, row 1 on tick 11, step 1 on tick 101. */
    static const struct {
        size_t bytes;
        uint32_t step, row;
        uint64_t tick, samples;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {4 * 220, 0, 0, 1, 220},
        {4 * 220 + 6, 0, 0, 1, 221},          /* a frame and a half into tick 1 */
        {4 * 441, 0, 0, 2, 441},
        {4 * 1102, 0, 0, 5, 1102},            /* 5 * 220.5 = 1102.5 */
        {4 * 2425, 0, 1, 11, 2425},           /* 11 * 220.5 = 2425.5 */
        {4 * 22270 - 1, 0, 15, 100, 22269},   /* the last byte of tick 100 */
        {4 * 22270, 1, 0, 101, 22270},
    };
    static unsigned char sink[4 * 22270];
    const tamzel_sound sound = sound_of(TAMZEL_SOUND_A500, 1, 100, TAMZEL_CLOCK_PAL, 11025, TAMZEL_SAMPLE_S32);
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t i;
    for (i = 0; m && i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_renderer* r = new_amiga(m, 1, 1, &sound);
        tamzel_position p;
        fprintf(stderr, "-- after %zu bytes\n", cases[i].bytes);
        if (!CHECK(r))
            continue;
        CHECK_EQ_U64(tamzel_render(r, sink, cases[i].bytes), cases[i].bytes);
        tamzel_renderer_position(r, &p);
        CHECK_EQ_U64(p.step, cases[i].step);
        CHECK_EQ_U64(p.row, cases[i].row);
        CHECK_EQ_U64(p.tick, cases[i].tick);
        CHECK_EQ_U64(p.samples, cases[i].samples);
        tamzel_renderer_free(r);
    }
    tamzel_module_free(m);
}

static void test_refused_choices(void)
{
    static const struct {
        const char* what;
        int channels;
        tamzel_sound_model model;
        int led;
        uint32_t separation;
        tamzel_clock clock;
        uint32_t rate;
        tamzel_sample_format format;
    } cases[] = {
        {"exact at another rate", 2, TAMZEL_SOUND_EXACT, 0, 100, TAMZEL_CLOCK_PAL, 48000, TAMZEL_SAMPLE_DEFAULT},
        {"exact in 16 bits", 2, TAMZEL_SOUND_EXACT, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16},
        {"exact with the LED filter", 2, TAMZEL_SOUND_EXACT, 1, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_DEFAULT},
        {"exact with a separation", 2, TAMZEL_SOUND_EXACT, 0, 50, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_DEFAULT},
        {"exact on NTSC", 2, TAMZEL_SOUND_EXACT, 0, 100, TAMZEL_CLOCK_NTSC, 0, TAMZEL_SAMPLE_DEFAULT},
        {"an Amiga in 8 bits", 2, TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_U8},
        {"a rate below 8000", 2, TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 7999, TAMZEL_SAMPLE_S16},
        {"a rate above 192000", 2, TAMZEL_SOUND_A1200, 0, 100, TAMZEL_CLOCK_PAL, 192001, TAMZEL_SAMPLE_S16},
        {"a separation past 100", 2, TAMZEL_SOUND_A500, 0, 101, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16},
        {"a separation in mono", 1, TAMZEL_SOUND_A500, 0, 50, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16},
        {"an unknown model", 2, (tamzel_sound_model)3, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16},
        {"an unknown clock", 2, TAMZEL_SOUND_A500, 0, 100, (tamzel_clock)2, 0, TAMZEL_SAMPLE_S16},
        {"an unknown format", 2, TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 0, (tamzel_sample_format)5},
    };
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    tamzel_renderer* r;
    tamzel_sound sound;
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        sound = sound_of(cases[i].model, cases[i].led, cases[i].separation, cases[i].clock, cases[i].rate,
                         cases[i].format);
        r = (tamzel_renderer*)&r;
        fprintf(stderr, "-- %s\n", cases[i].what);
        CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, cases[i].channels, 1, &sound, &r),
                     TAMZEL_ERROR_INVALID_ARGUMENT);
        CHECK(r == NULL);
    }
    /* A size this library does not know, in either direction. */
    sound = sound_of(TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16);
    sound.size = sizeof sound + 4;
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, 2, 1, &sound, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    sound.size = 0;
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, 2, 1, &sound, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    /* The ends of the range are taken. */
    sound = sound_of(TAMZEL_SOUND_A500, 0, 0, TAMZEL_CLOCK_PAL, 8000, TAMZEL_SAMPLE_S16);
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, 2, 1, &sound, &r), TAMZEL_OK);
    tamzel_renderer_free(r);
    sound.rate = 192000;
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, 2, 1, &sound, &r), TAMZEL_OK);
    tamzel_renderer_free(r);
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, 2, 1, &sound, NULL), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(NULL, 2, 1, &sound, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_new_with_sound(m, 3, 1, &sound, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    tamzel_module_free(m);
}

/* The exact mode through the new call: the bytes of tamzel_renderer_new. */
static void test_exact_unchanged(void)
{
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    const tamzel_sound defaults = sound_of(TAMZEL_SOUND_EXACT, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_DEFAULT);
    const tamzel_sound spelt = sound_of(TAMZEL_SOUND_EXACT, 0, 100, TAMZEL_CLOCK_PAL, 44100, TAMZEL_SAMPLE_U8);
    const tamzel_sound* sounds[] = {NULL, &defaults, &spelt};
    tamzel_renderer* plain = new_renderer(m, 2, 2);
    size_t plain_size = 0, i;
    unsigned char* a = render_whole(plain, &plain_size);
    for (i = 0; i < sizeof sounds / sizeof sounds[0]; ++i) {
        tamzel_renderer* r = new_amiga(m, 2, 2, sounds[i]);
        tamzel_sound got;
        size_t size = 0;
        unsigned char* b = render_to_end(r, odd_pieces, sizeof odd_pieces / sizeof odd_pieces[0], &size);
        if (CHECK(a && b))
            CHECK(same_bytes(b, size, a, plain_size, "exact through tamzel_renderer_new_with_sound"));
        tamzel_sound_init(&got);
        tamzel_renderer_sound(r, &got);
        CHECK_EQ_U64(got.model, TAMZEL_SOUND_EXACT);
        CHECK_EQ_U64(got.rate, 44100);
        CHECK_EQ_U64(got.format, TAMZEL_SAMPLE_U8);
        free(b);
        tamzel_renderer_free(r);
    }
    free(a);
    tamzel_renderer_free(plain);
    tamzel_module_free(m);
}

static void test_reported_sound(void)
{
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    const tamzel_sound asked = sound_of(TAMZEL_SOUND_A1200, 7, 30, TAMZEL_CLOCK_NTSC, 0, TAMZEL_SAMPLE_DEFAULT);
    tamzel_renderer* r = new_amiga(m, 2, 1, &asked);
    tamzel_sound got;
    tamzel_sound_init(&got);
    tamzel_renderer_sound(r, &got);
    CHECK_EQ_U64(got.size, sizeof got);
    CHECK_EQ_U64(got.model, TAMZEL_SOUND_A1200);
    CHECK_EQ_U64(got.led, 1);
    CHECK_EQ_U64(got.separation, 30);
    CHECK_EQ_U64(got.clock, TAMZEL_CLOCK_NTSC);
    CHECK_EQ_U64(got.rate, TAMZEL_AMIGA_DEFAULT_RATE);
    CHECK_EQ_U64(got.format, TAMZEL_SAMPLE_S16);
    /* A size too small for what there is to say: nothing written. */
    memset(&got, 0, sizeof got);
    got.size = 4;
    tamzel_renderer_sound(r, &got);
    CHECK_EQ_U64(got.model, 0);
    CHECK_EQ_U64(got.rate, 0);
    tamzel_renderer_free(r);
    tamzel_module_free(m);
}

/* Seeks in an Amiga model give exactly the samples of a straight render from
 * the tick they land on, forwards, backwards and in the second pass, at a
 * rate whose ticks carry a fraction too; the position says where. */
static void test_seeks(void)
{
    static const struct {
        int channels;
        uint32_t rate;
        tamzel_sample_format format;
        int by_step; /* seek_step(where) instead of seek_tick(where) */
        uint64_t where;
        uint64_t tick; /* where it lands */
        uint32_t step, row;
    } cases[] = {
        {2, 44100, TAMZEL_SAMPLE_S16, 0, 200, 200, 2, 8},
        {2, 44100, TAMZEL_SAMPLE_S16, 0, 330, 330, 1, 9},       /* in the loop, the second pass */
        {1, 11025, TAMZEL_SAMPLE_S32, 0, 201, 201, 2, 9},       /* a tick starting inside a frame's fraction */
        {2, 96000, TAMZEL_SAMPLE_F32, 1, 2, 165, 2, 0},         /* step 2's first row */
        {2, 44100, TAMZEL_SAMPLE_S16, 0, 100000, 485, 3, 15},   /* past the passes: their end */
        {1, 11025, TAMZEL_SAMPLE_S32, 0, 3, 3, 0, 0},           /* before the first row */
    };
    size_t i;
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    for (i = 0; m && i < sizeof cases / sizeof cases[0]; ++i) {
        const tamzel_sound sound = sound_of(TAMZEL_SOUND_A1200, 1, 100, TAMZEL_CLOCK_PAL, cases[i].rate, cases[i].format);
        const size_t frame = (size_t)cases[i].channels * (cases[i].format == TAMZEL_SAMPLE_S16 ? 2 : 4);
        const uint64_t landed_frame = cases[i].tick * cases[i].rate / 50;
        tamzel_renderer* straight = new_amiga(m, cases[i].channels, 2, &sound);
        tamzel_renderer* seeker = new_amiga(m, cases[i].channels, 2, &sound);
        size_t whole_size = 0, rest_size = 0;
        unsigned char *whole, *rest;
        unsigned char scratch[64];
        tamzel_position p;
        tamzel_error e;
        fprintf(stderr, "-- seek to %s %llu at %u Hz\n", cases[i].by_step ? "step" : "tick",
                (unsigned long long)cases[i].where, cases[i].rate);
        if (!CHECK(straight && seeker))
            continue;
        whole = render_whole(straight, &whole_size);
        /* Played a while first, then seeked far ahead and back, then to the case. */
        CHECK_EQ_U64(tamzel_render(seeker, scratch, sizeof scratch), sizeof scratch);
        CHECK_EQ_U64(tamzel_renderer_seek_tick(seeker, 400), TAMZEL_OK);
        e = cases[i].by_step ? tamzel_renderer_seek_step(seeker, (uint32_t)cases[i].where)
                             : tamzel_renderer_seek_tick(seeker, cases[i].where);
        CHECK_EQ_U64(e, TAMZEL_OK);
        tamzel_renderer_position(seeker, &p);
        CHECK_EQ_U64(p.tick, cases[i].tick);
        CHECK_EQ_U64(p.samples, landed_frame);
        CHECK_EQ_U64(p.step, cases[i].step);
        CHECK_EQ_U64(p.row, cases[i].row);
        rest = render_to_end(seeker, odd_pieces, sizeof odd_pieces / sizeof odd_pieces[0], &rest_size);
        if (CHECK(whole && rest && landed_frame * frame <= whole_size))
            CHECK(same_bytes(rest, rest_size, whole + landed_frame * frame, whole_size - landed_frame * frame,
                             "after the seek against a straight render"));
        free(whole);
        free(rest);
        tamzel_renderer_free(straight);
        tamzel_renderer_free(seeker);
    }
    tamzel_module_free(m);
}

/* A seek farther than a day into the song would render for ever: refused,
 * and the renderer goes on as it was. */
static void test_far_seek_refused(void)
{
    enum { before = 5000, after = 20000 };
    static unsigned char a[before + after], b[before + after];
    const tamzel_sound sound = sound_of(TAMZEL_SOUND_A500, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16);
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    tamzel_renderer* straight = new_amiga(m, 2, 0, &sound);
    tamzel_renderer* tried = new_amiga(m, 2, 0, &sound);
    tamzel_position p;
    if (!CHECK(straight && tried))
        return;
    CHECK_EQ_U64(tamzel_render(straight, a, sizeof a), sizeof a);
    CHECK_EQ_U64(tamzel_render(tried, b, before), before);
    CHECK_EQ_U64(tamzel_renderer_seek_tick(tried, UINT64_MAX), TAMZEL_ERROR_NOT_SUPPORTED);
    CHECK_EQ_U64(tamzel_renderer_seek_tick(tried, 24ull * 3600 * 50 + 1), TAMZEL_ERROR_NOT_SUPPORTED);
    CHECK_EQ_STR(tamzel_error_text(TAMZEL_ERROR_NOT_SUPPORTED), "Not possible in this sound model");
    tamzel_renderer_position(tried, &p);
    CHECK_EQ_U64(p.samples, before / 4);
    CHECK_EQ_U64(tamzel_render(tried, b + before, after), after);
    CHECK(same_bytes(b, sizeof b, a, sizeof a, "after a refused seek"));
    tamzel_renderer_free(straight);
    tamzel_renderer_free(tried);
    tamzel_module_free(m);
}

/* Renderers of one module made while others' snapshots are still being
 * built (each build reads the module on a thread of its own), one freed in
 * the middle of its build, one whose voices change in the middle of it: each
 * plays the samples of a renderer made alone, and the frees return. */
static void test_renderers_while_building(void)
{
    enum { bytes = 30 * 960 * 4 };
    static unsigned char alone[bytes], got[bytes];
    const tamzel_sound sound = sound_of(TAMZEL_SOUND_A500, 1, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16);
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    tamzel_renderer* lone = new_amiga(m, 2, 0, &sound);
    int i;
    if (!CHECK(lone))
        return;
    CHECK_EQ_U64(tamzel_render(lone, alone, bytes), bytes);
    tamzel_renderer_free(lone);
    for (i = 0; i < 20; ++i) {
        tamzel_renderer* a = new_amiga(m, 2, 0, &sound);
        tamzel_renderer* b = new_amiga(m, 2, 0, &sound);
        tamzel_renderer_free(new_amiga(m, 2, 0, &sound));
        if (!CHECK(a && b))
            break;
        CHECK_EQ_U64(tamzel_render(a, got, bytes), bytes);
        CHECK(same_bytes(got, bytes, alone, bytes, "beside other renderers' builds"));
        CHECK_EQ_U64(tamzel_renderer_set_voices(b, 0x06), TAMZEL_OK);
        CHECK_EQ_U64(tamzel_renderer_seek_tick(b, 300), TAMZEL_OK);
        tamzel_renderer_free(a);
        tamzel_renderer_free(b);
    }
    tamzel_module_free(m);
}

/* A change of voices: in the middle of tick 20 it is heard from tick 21;
 * between ticks 20 and 21, which is rendered ahead already, from tick 22.
 * Up to there everything sounds as in the full mix, and the next tick is
 * another mix. */
static void test_voices(void)
{
    enum { tick = 960 * 4, ticks = 40 };
    static const struct {
        size_t at;    /* bytes handed out before the change */
        size_t heard; /* the first tick of the new voices */
    } cases[] = {{20 * tick + 10, 21}, {21 * tick, 22}};
    static unsigned char full[ticks * tick], solo[ticks * tick];
    const tamzel_sound sound = sound_of(TAMZEL_SOUND_A1200, 0, 100, TAMZEL_CLOCK_PAL, 0, TAMZEL_SAMPLE_S16);
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    tamzel_renderer* all = new_amiga(m, 2, 1, &sound);
    size_t i;
    if (!CHECK(all))
        return;
    CHECK_EQ_U64(tamzel_render(all, full, sizeof full), sizeof full);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_renderer* one = new_amiga(m, 2, 1, &sound);
        const size_t at = cases[i].at, heard = cases[i].heard * tick;
        fprintf(stderr, "-- voices changed after %zu bytes\n", at);
        CHECK_EQ_U64(tamzel_render(one, solo, at), at);
        CHECK_EQ_U64(tamzel_renderer_set_voices(one, 0x01), TAMZEL_OK);
        CHECK_EQ_U64(tamzel_renderer_set_voices(one, 0x10), TAMZEL_ERROR_INVALID_ARGUMENT);
        CHECK_EQ_U64(tamzel_render(one, solo + at, sizeof solo - at), sizeof solo - at);
        CHECK(memcmp(solo, full, heard) == 0);
        CHECK(memcmp(solo + heard, full + heard, tick) != 0);
        tamzel_renderer_free(one);
    }
    tamzel_renderer_free(all);
    tamzel_module_free(m);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: amiga_test FIXTURE_DIR CLI_RENDER_DIR\n");
        return 2;
    }
    fixtures = argv[1];
    references = argv[2];
    test_same_as_command_line();
    test_position();
    test_refused_choices();
    test_exact_unchanged();
    test_reported_sound();
    test_seeks();
    test_far_seek_refused();
    test_voices();
    test_renderers_while_building();
    return check_finish();
}
