/* The voices' synth waveforms through the public header: they follow the tick
 * the next byte comes from, hold each voice's own buffer, freeze while a voice
 * plays a sample, and a seek lands on the waveforms a render from the start
 * has at that tick. Usage: waveforms_test FIXTURE_DIR */
#include "render_support.h"

static const char* fixtures;

typedef uint8_t wave_set[TAMZEL_VOICE_COUNT][TAMZEL_WAVEFORM_SIZE];

/* Ticks of waves.vlm: row 0 of step 0 on tick 5, of step 1 on tick 101. */
enum { FIRST_ROW = 5, SECOND_STEP = 101, SONG_TICKS = 197 };

static int is_flat(const uint8_t* wave)
{
    int i;
    for (i = 0; i < TAMZEL_WAVEFORM_SIZE; ++i)
        if (wave[i] != 128)
            return 0;
    return 1;
}

static int is_ramp(const uint8_t* wave)
{
    int i;
    for (i = 0; i < TAMZEL_WAVEFORM_SIZE; ++i)
        if (wave[i] != (uint8_t)(8 * i))
            return 0;
    return 1;
}

/* The waveforms after every tick of one pass, from a render tick by tick. */
static wave_set* waves_by_tick(tamzel_module* m, int channels)
{
    tamzel_renderer* r = new_renderer(m, channels, 1);
    wave_set* all = (wave_set*)calloc(SONG_TICKS, sizeof(wave_set));
    unsigned char frame[TAMZEL_SAMPLES_PER_TICK * 2];
    const size_t frame_size = TAMZEL_SAMPLES_PER_TICK * (size_t)channels;
    int tick;
    if (!r || !all) {
        tamzel_renderer_free(r);
        free(all);
        return NULL;
    }
    for (tick = 0; tick < SONG_TICKS; ++tick) {
        tamzel_position p;
        tamzel_renderer_position(r, &p);
        CHECK_EQ_U64(p.tick, tick);
        tamzel_renderer_waveforms(r, all[tick]);
        /* In pieces that straddle the tick: the waveforms are the pending tick's. */
        tamzel_render(r, frame, frame_size - 7);
        tamzel_render(r, frame, 7);
    }
    tamzel_renderer_free(r);
    return all;
}

static void test_waveforms_follow_the_song(void)
{
    tamzel_module* m = load_fixture(fixtures, "waves.vlm");
    wave_set* waves;
    int tick, changes = 0;
    if (!CHECK(m != NULL))
        return;
    waves = waves_by_tick(m, 2);
    if (!CHECK(waves != NULL)) {
        tamzel_module_free(m);
        return;
    }
    /* Before the first row no voice has played a synth note. */
    for (tick = 0; tick < FIRST_ROW; ++tick) {
        int v;
        for (v = 0; v < TAMZEL_VOICE_COUNT; ++v)
            CHECK(is_flat(waves[tick][v]));
    }
    for (tick = FIRST_ROW; tick < SONG_TICKS; ++tick) {
        CHECK(is_ramp(waves[tick][2]));
        CHECK(is_flat(waves[tick][1]));
        CHECK(is_flat(waves[tick][3]));
        if (tick > FIRST_ROW && tick < SECOND_STEP)
            changes += memcmp(waves[tick][0], waves[tick - 1][0], TAMZEL_WAVEFORM_SIZE) != 0;
        /* The sample note of step 1 keeps the shape EG left on its last tick. */
        if (tick >= SECOND_STEP)
            CHECK(memcmp(waves[tick][0], waves[SECOND_STEP - 1][0], TAMZEL_WAVEFORM_SIZE) == 0);
    }
    CHECK(!is_ramp(waves[FIRST_ROW + 1][0]));
    CHECK(changes > 20);
    free(waves);
    tamzel_module_free(m);
}

static void test_seeks_land_on_the_waveforms_of_their_tick(void)
{
    static const int channel_counts[] = {2, 1};
    tamzel_module* m = load_fixture(fixtures, "waves.vlm");
    size_t c;
    if (!CHECK(m != NULL))
        return;
    for (c = 0; c < 2; ++c) {
        wave_set* waves = waves_by_tick(m, channel_counts[c]);
        static const uint64_t ticks[] = {0, 3, FIRST_ROW + 40, SECOND_STEP + 10};
        size_t i;
        if (!CHECK(waves != NULL))
            continue;
        for (i = 0; i < sizeof ticks / sizeof ticks[0]; ++i) {
            tamzel_renderer* r = new_renderer(m, channel_counts[c], 1);
            tamzel_position p;
            wave_set got;
            unsigned char scratch[5000];
            /* From later in the song, so the seek must undo what came after. */
            tamzel_render(r, scratch, sizeof scratch);
            tamzel_render(r, scratch, sizeof scratch);
            if (!CHECK(r && tamzel_renderer_seek_tick(r, ticks[i]) == TAMZEL_OK)) {
                tamzel_renderer_free(r);
                continue;
            }
            tamzel_renderer_position(r, &p);
            tamzel_renderer_waveforms(r, got);
            fprintf(stderr, "-- seek to tick %u landed on %u, %d channels\n", (unsigned)ticks[i],
                    (unsigned)p.tick, channel_counts[c]);
            if (CHECK(p.tick < SONG_TICKS))
                CHECK(memcmp(got, waves[p.tick], sizeof got) == 0);
            CHECK_EQ_U64(tamzel_renderer_seek_step(r, 1), TAMZEL_OK);
            tamzel_renderer_waveforms(r, got);
            CHECK(memcmp(got, waves[SECOND_STEP], sizeof got) == 0);
            tamzel_renderer_free(r);
        }
        free(waves);
    }
    tamzel_module_free(m);
}

static void test_samples_only_module_stays_flat(void)
{
    tamzel_module* m = load_fixture(fixtures, "kvrn.vlm");
    tamzel_renderer* r = new_renderer(m, 2, 1);
    unsigned char bytes[3000];
    int v;
    if (!CHECK(r != NULL)) {
        tamzel_module_free(m);
        return;
    }
    while (tamzel_render(r, bytes, sizeof bytes) > 0) {
        wave_set got;
        tamzel_renderer_waveforms(r, got);
        for (v = 0; v < TAMZEL_VOICE_COUNT; ++v)
            CHECK(is_flat(got[v]));
    }
    tamzel_renderer_free(r);
    tamzel_module_free(m);
}

static void test_null_arguments(void)
{
    tamzel_module* m = load_fixture(fixtures, "waves.vlm");
    tamzel_renderer* r = new_renderer(m, 2, 1);
    wave_set untouched;
    memset(untouched, 7, sizeof untouched);
    tamzel_renderer_waveforms(NULL, untouched);
    CHECK(untouched[0][0] == 7 && untouched[3][31] == 7);
    tamzel_renderer_waveforms(r, NULL);
    tamzel_renderer_free(r);
    tamzel_module_free(m);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: waveforms_test FIXTURE_DIR\n");
        return 2;
    }
    fixtures = argv[1];
    test_waveforms_follow_the_song();
    test_seeks_land_on_the_waveforms_of_their_tick();
    test_samples_only_module_stays_flat();
    test_null_arguments();
    return check_finish();
}
