/* Seeking through the public header: a seek to a step, or to any tick, gives
 * the bytes a render from the start gives from the tick it lands on, with the
 * position of playing up to that tick; refused seeks change nothing; far
 * seeks on an endless renderer; the voices heard. Usage: seek_test FIXTURE_DIR [CLI_RENDER_DIR] */
#include "render_support.h"

static const char* fixtures;
static const char* cli_renders;

static const size_t pieces[] = {1000, 3, 1764, 5000};

/* The song from its start, passes passes, channels channels. */
static unsigned char* reference(tamzel_module* m, int channels, uint32_t passes, size_t* size)
{
    tamzel_renderer* r = new_renderer(m, channels, passes);
    unsigned char* bytes = render_whole(r, size);
    tamzel_renderer_free(r);
    return bytes;
}

/* What renderer r gives from here on equals the reference from tick on. */
static void check_rest_from(tamzel_renderer* r, const unsigned char* ref, size_t ref_size, uint64_t tick,
                            int channels)
{
    size_t rest_size = 0;
    const size_t from = (size_t)tick * TAMZEL_SAMPLES_PER_TICK * (size_t)channels;
    unsigned char* rest = render_to_end(r, pieces, sizeof pieces / sizeof pieces[0], &rest_size);
    if (CHECK(rest && from <= ref_size))
        CHECK(same_bytes(rest, rest_size, ref + from, ref_size - from, "after the seek against from the start"));
    free(rest);
}

static void check_position(tamzel_renderer* r, uint32_t step, uint32_t row, uint64_t tick)
{
    tamzel_position p;
    tamzel_renderer_position(r, &p);
    CHECK_EQ_U64(p.step, step);
    CHECK_EQ_U64(p.row, row);
    CHECK_EQ_U64(p.tick, tick);
    CHECK_EQ_U64(p.samples, tick * TAMZEL_SAMPLES_PER_TICK);
}

static void test_seek_step(void)
{
    /* Where v3 first reads row 0 of each step. */
    static const uint64_t step_start[] = {5, 101, 165, 229};
    static const int channel_counts[] = {2, 1};
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t c;
    if (!CHECK(m != NULL))
        return;
    for (c = 0; c < 2; ++c) {
        const int channels = channel_counts[c];
        size_t ref_size = 0;
        unsigned char* ref = reference(m, channels, 1, &ref_size);
        uint32_t step;
        for (step = 0; step < 4; ++step) {
            tamzel_renderer* r = new_renderer(m, channels, 1);
            unsigned char scratch[4321];
            fprintf(stderr, "-- step %u, %d channels\n", step, channels);
            /* From the middle of a tick, as a player would. */
            CHECK_EQ_U64(tamzel_render(r, scratch, sizeof scratch), sizeof scratch);
            CHECK_EQ_U64(tamzel_renderer_seek_step(r, step), TAMZEL_OK);
            check_position(r, step, 0, step_start[step]);
            check_rest_from(r, ref, ref_size, step_start[step], channels);
            tamzel_renderer_free(r);
        }
        free(ref);
    }
    tamzel_module_free(m);
}

static void test_refused_seek_changes_nothing(void)
{
    static const struct {
        uint32_t step;
        tamzel_error error;
    } cases[] = {
        {4, TAMZEL_ERROR_STEP_NEVER_REACHED}, /* the jump back to step 1 skips it */
        {5, TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE},
        {70000, TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE},
    };
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t ref_size = 0, i;
    unsigned char* ref = reference(m, 2, 1, &ref_size);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_renderer* r = new_renderer(m, 2, 1);
        unsigned char scratch[120 * 1764];
        CHECK_EQ_U64(tamzel_render(r, scratch, sizeof scratch), sizeof scratch);
        CHECK_EQ_U64(tamzel_renderer_seek_step(r, cases[i].step), cases[i].error);
        check_position(r, 1, 4, 120); /* step 1 reads a row every 4 ticks from 101 */
        check_rest_from(r, ref, ref_size, 120, 2);
        tamzel_renderer_free(r);
    }
    CHECK_EQ_U64(tamzel_renderer_seek_step(NULL, 0), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_seek_tick(NULL, 0), TAMZEL_ERROR_INVALID_ARGUMENT);
    free(ref);
    tamzel_module_free(m);
}

/* The position of a renderer that rendered every byte up to tick. */
static tamzel_position position_after_playing(tamzel_module* m, int channels, uint32_t passes, uint64_t tick)
{
    tamzel_renderer* r = new_renderer(m, channels, passes);
    const size_t size = (size_t)tick * TAMZEL_SAMPLES_PER_TICK * (size_t)channels;
    unsigned char* skipped = malloc(size + 1);
    tamzel_position p;
    CHECK_EQ_U64(tamzel_render(r, skipped, size), size);
    tamzel_renderer_position(r, &p);
    free(skipped);
    tamzel_renderer_free(r);
    return p;
}

static void test_seek_tick(void)
{
    /* v3 over two passes: steps 0 1 2 3 start on ticks 5 101 165 229, then
     * 1 2 3 again on 293 357 421; the render ends on tick 485. The seek lands
     * on the tick itself: before the first row, on step starts, one tick
     * either side of them, inside rows, in either pass. */
    static const uint64_t ticks[] = {0, 1, 4, 5, 6, 100, 101, 102, 200, 228, 292, 293, 294, 300, 400, 484};
    static const int channel_counts[] = {2, 1};
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t c, i;
    for (c = 0; c < 2; ++c) {
        const int channels = channel_counts[c];
        size_t ref_size = 0;
        unsigned char* ref = reference(m, channels, 2, &ref_size);
        tamzel_renderer* r = new_renderer(m, channels, 2);
        for (i = 0; i < sizeof ticks / sizeof ticks[0]; ++i) {
            const tamzel_position want = position_after_playing(m, channels, 2, ticks[i]);
            /* One renderer for every seek, forwards and after a render to the end. */
            fprintf(stderr, "-- tick %u, %d channels\n", (unsigned)ticks[i], channels);
            CHECK_EQ_U64(tamzel_renderer_seek_tick(r, ticks[i]), TAMZEL_OK);
            check_position(r, want.step, want.row, ticks[i]);
            check_rest_from(r, ref, ref_size, ticks[i], channels);
        }
        tamzel_renderer_free(r);
        free(ref);
    }
    tamzel_module_free(m);
}

/* An endless renderer seeks anywhere: the far tick reports itself and gives
 * the bytes of its match in the loop (v3 loops over steps 1 to 3, 192 ticks
 * from tick 293, and its state at a loop's start comes back after each). */
static void test_seek_tick_far_on_an_endless_renderer(void)
{
    static const uint64_t into[] = {0, 7, 100, 191};
    static const uint64_t loops[] = {1, 1000, (uint64_t)1 << 50};
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t ref_size = 0, i, k;
    unsigned char* ref = reference(m, 2, 3, &ref_size);
    tamzel_renderer* r = new_renderer(m, 2, 0);
    unsigned char bytes[3 * 1764];
    tamzel_position p;
    for (i = 0; i < sizeof into / sizeof into[0]; ++i)
        for (k = 0; k < sizeof loops / sizeof loops[0]; ++k) {
            const uint64_t tick = 293 + 192 * loops[k] + into[i];
            fprintf(stderr, "-- far tick %llu\n", (unsigned long long)tick);
            CHECK_EQ_U64(tamzel_renderer_seek_tick(r, tick), TAMZEL_OK);
            tamzel_renderer_position(r, &p);
            CHECK_EQ_U64(p.tick, tick);
            CHECK_EQ_U64(tamzel_render(r, bytes, sizeof bytes), sizeof bytes);
            CHECK(same_bytes(bytes, sizeof bytes, ref + (293 + into[i]) * 1764, sizeof bytes, "far seek against its match"));
        }
    /* The tick counter's last value is where even an endless render ends. */
    CHECK_EQ_U64(tamzel_renderer_seek_tick(r, UINT64_MAX - 1), TAMZEL_OK);
    tamzel_renderer_position(r, &p);
    CHECK_EQ_U64(p.tick, UINT64_MAX - 1);
    CHECK_EQ_U64(tamzel_render(r, bytes, sizeof bytes), 1764);
    CHECK_EQ_U64(tamzel_renderer_seek_tick(r, UINT64_MAX), TAMZEL_OK);
    tamzel_renderer_position(r, &p);
    CHECK_EQ_U64(p.tick, UINT64_MAX);
    tamzel_renderer_free(r);
    free(ref);
    tamzel_module_free(m);
}

/* Voices heard: none is silence, all is the full mix, and the mask acts from
 * the next tick not begun. */
static void test_voices(void)
{
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t ref_size = 0, i;
    unsigned char* ref = reference(m, 2, 1, &ref_size);
    tamzel_renderer* r = new_renderer(m, 2, 1);
    unsigned char* bytes = malloc(ref_size);
    size_t size = 0;
    CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0x10), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_set_voices(NULL, 0x0F), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0x0F), TAMZEL_OK);
    /* The first 100 ticks and half of the next with every voice... */
    CHECK_EQ_U64(tamzel_render(r, bytes, 100 * 1764 + 800), 100 * 1764 + 800);
    CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0), TAMZEL_OK);
    size = 100 * 1764 + 800 + tamzel_render(r, bytes + 100 * 1764 + 800, ref_size);
    CHECK_EQ_U64(size, ref_size);
    CHECK(same_bytes(bytes, 101 * 1764, ref, 101 * 1764, "the tick begun keeps its voices"));
    for (i = 101 * 1764; i < size; ++i)
        if (!CHECK(bytes[i] == 128))
            break;
    /* ...and all four again from a tick not begun: the full mix, as if never muted. */
    CHECK_EQ_U64(tamzel_renderer_seek_tick(r, 50), TAMZEL_OK);
    CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0x0F), TAMZEL_OK);
    size = tamzel_render(r, bytes, ref_size);
    CHECK(same_bytes(bytes, size, ref + 50 * 1764, ref_size - 50 * 1764, "all voices again"));
    free(bytes);
    tamzel_renderer_free(r);
    free(ref);
    tamzel_module_free(m);
}

/* The voices set again as they are, on tick boundaries and inside ticks, and
 * muted and heard again before a tick begins: not one byte changes. */
static void test_same_voices_change_nothing(void)
{
    static const size_t pieces[] = {1764, 1000, 764, 1764 * 3, 1};
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t ref_size = 0, size = 0, i = 0;
    unsigned char* ref = reference(m, 2, 1, &ref_size);
    tamzel_renderer* r = new_renderer(m, 2, 1);
    unsigned char* bytes = malloc(ref_size);
    while (r && bytes && size < ref_size) {
        const size_t n = tamzel_render(r, bytes + size, pieces[i % 5]);
        if (n == 0)
            break;
        size += n;
        CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0x0F), TAMZEL_OK);
        if (i % 7 == 3) {
            CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0x05), TAMZEL_OK);
            CHECK_EQ_U64(tamzel_renderer_set_voices(r, 0x0F), TAMZEL_OK);
        }
        ++i;
    }
    CHECK(same_bytes(bytes, size, ref, ref_size, "the same voices set again"));
    free(bytes);
    tamzel_renderer_free(r);
    free(ref);
    tamzel_module_free(m);
}

static void test_seek_tick_past_the_end(void)
{
    /* One pass ends on tick 293: a seek there or later leaves nothing to render. */
    static const uint64_t ticks[] = {293, 294, 1000000000};
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t i;
    for (i = 0; i < sizeof ticks / sizeof ticks[0]; ++i) {
        tamzel_renderer* r = new_renderer(m, 2, 1);
        unsigned char byte;
        tamzel_position p;
        CHECK_EQ_U64(tamzel_renderer_seek_tick(r, ticks[i]), TAMZEL_OK);
        CHECK(tamzel_render(r, &byte, 1) == 0);
        tamzel_renderer_position(r, &p);
        CHECK_EQ_U64(p.tick, 293);
        tamzel_renderer_free(r);
    }
    tamzel_module_free(m);
}

/* The same bytes as `tamzel-cli render --start STEP`, written before this test. */
static void test_same_as_command_line_start(void)
{
    static const struct {
        uint32_t step;
        const char* cli_output;
    } cases[] = {{1, "v3-start1.raw"}, {3, "v3-start3.raw"}};
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t i;
    if (!cli_renders) {
        fprintf(stderr, "-- no command-line renders given\n");
        tamzel_module_free(m);
        return;
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char path[4096];
        size_t cli_size = 0, lib_size = 0;
        unsigned char* cli = check_read_file(check_path(path, sizeof path, cli_renders, cases[i].cli_output), &cli_size);
        tamzel_renderer* r = new_renderer(m, 2, 1);
        unsigned char* lib = NULL;
        fprintf(stderr, "-- %s\n", path);
        CHECK_EQ_U64(tamzel_renderer_seek_step(r, cases[i].step), TAMZEL_OK);
        lib = render_to_end(r, pieces, sizeof pieces / sizeof pieces[0], &lib_size);
        if (CHECK(cli && lib))
            CHECK(same_bytes(lib, lib_size, cli, cli_size, "library seek against tamzel-cli --start"));
        free(cli);
        free(lib);
        tamzel_renderer_free(r);
    }
    tamzel_module_free(m);
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: seek_test FIXTURE_DIR [CLI_RENDER_DIR]\n");
        return 2;
    }
    fixtures = argv[1];
    cli_renders = argc == 3 ? argv[2] : NULL;
    test_seek_step();
    test_refused_seek_changes_nothing();
    test_seek_tick();
    test_seek_tick_far_on_an_endless_renderer();
    test_voices();
    test_same_voices_change_nothing();
    test_seek_tick_past_the_end();
    test_same_as_command_line_start();
    return check_finish();
}
