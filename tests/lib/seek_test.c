/* Seeking through the public header: a seek to a step, or to the step that
 * plays at a tick, gives the bytes a render from the start gives from the
 * tick it lands on, with the position of that tick; refused seeks change
 * nothing. Usage: seek_test FIXTURE_DIR [CLI_RENDER_DIR] */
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

static void test_seek_tick(void)
{
    /* v3 over two passes: steps 0 1 2 3 start on ticks 5 101 165 229, then
     * 1 2 3 again on 293 357 421; the render ends on tick 485. */
    static const struct {
        uint64_t tick, lands;
        uint32_t step;
    } cases[] = {
        {0, 0, 0},     {4, 0, 0},     {5, 5, 0},     {100, 5, 0},   {101, 101, 1}, {200, 165, 2},
        {292, 229, 3}, {293, 293, 1}, {300, 293, 1}, {400, 357, 2}, {484, 421, 3},
    };
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    size_t ref_size = 0, i;
    unsigned char* ref = reference(m, 2, 2, &ref_size);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_renderer* r = new_renderer(m, 2, 2);
        fprintf(stderr, "-- tick %u\n", (unsigned)cases[i].tick);
        CHECK_EQ_U64(tamzel_renderer_seek_tick(r, cases[i].tick), TAMZEL_OK);
        check_position(r, cases[i].step, 0, cases[i].lands);
        check_rest_from(r, ref, ref_size, cases[i].lands, 2);
        tamzel_renderer_free(r);
    }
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
    test_seek_tick_past_the_end();
    test_same_as_command_line_start();
    return check_finish();
}
