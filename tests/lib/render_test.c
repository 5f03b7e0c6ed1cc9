/* tamzel_render through the public header: the song's length in bytes for
 * each channel count and number of passes, the same stream whatever the
 * buffer sizes, the position it reports, and the same bytes as
 * `tamzel-cli render --format raw`.
 * Usage: render_test FIXTURE_DIR [CLI_RENDER_DIR] */
#include "render_support.h"

static const char* fixtures;
static const char* cli_renders;

#define STEREO_TICK (2 * TAMZEL_SAMPLES_PER_TICK)
#define MONO_TICK TAMZEL_SAMPLES_PER_TICK

/* Sizes that cut ticks and sample frames everywhere: one byte, half a stereo
 * frame, a tick and a byte either way, a prime, several ticks. */
static const size_t odd_pieces[] = {1, 7, 881, 1763, 1765, 3529, 13, 2, 4096, 882, 1764, 9973};

static void test_length_and_pieces(void)
{
    static const struct {
        const char* file;
        int channels;
        uint32_t passes;
        uint64_t ticks;
    } cases[] = {
        {"v3.vlm", 2, 1, 293}, {"v3.vlm", 1, 1, 293}, {"v3.vlm", 2, 2, 485}, {"v3.vlm", 1, 3, 677},
        {"v2.vlm", 2, 1, 197}, {"kvrn.vlm", 1, 1, 101},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_module* m = load_fixture(fixtures, cases[i].file);
        tamzel_renderer* whole = new_renderer(m, cases[i].channels, cases[i].passes);
        tamzel_renderer* pieces = new_renderer(m, cases[i].channels, cases[i].passes);
        size_t whole_size = 0, pieces_size = 0, k;
        unsigned char *a, *b;
        int audible = 0;
        fprintf(stderr, "-- %s, %d channels, %u passes\n", cases[i].file, cases[i].channels, cases[i].passes);
        a = render_whole(whole, &whole_size);
        b = render_to_end(pieces, odd_pieces, sizeof odd_pieces / sizeof odd_pieces[0], &pieces_size);
        if (CHECK(a && b)) {
            CHECK_EQ_U64(whole_size, cases[i].ticks * TAMZEL_SAMPLES_PER_TICK * (uint64_t)cases[i].channels);
            CHECK(same_bytes(a, whole_size, b, pieces_size, "odd pieces against one buffer"));
            for (k = 0; k < whole_size; ++k)
                audible = audible || a[k] != 128;
            CHECK(audible);
        }
        /* Once ended it stays ended. */
        CHECK(tamzel_render(whole, a, 100) == 0);
        free(a);
        free(b);
        tamzel_renderer_free(whole);
        tamzel_renderer_free(pieces);
        tamzel_module_free(m);
    }
}

static void test_passes_continue_one_stream(void)
{
    /* Two passes begin with the one pass; endless goes on past both. */
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    tamzel_renderer* one = new_renderer(m, 2, 1);
    tamzel_renderer* two = new_renderer(m, 2, 2);
    tamzel_renderer* endless = new_renderer(m, 2, 0);
    size_t one_size = 0, two_size = 0;
    unsigned char* a = render_whole(one, &one_size);
    unsigned char* b = render_whole(two, &two_size);
    unsigned char* c = (unsigned char*)malloc(two_size + 10 * STEREO_TICK);
    if (CHECK(a && b && c)) {
        CHECK(same_bytes(a, one_size, b, one_size, "pass 1 of 2 against 1 pass"));
        CHECK_EQ_U64(tamzel_render(endless, c, two_size + 10 * STEREO_TICK), two_size + 10 * STEREO_TICK);
        CHECK(same_bytes(b, two_size, c, two_size, "endless against 2 passes"));
    }
    free(a);
    free(b);
    free(c);
    tamzel_renderer_free(one);
    tamzel_renderer_free(two);
    tamzel_renderer_free(endless);
    tamzel_module_free(m);
}

static void test_position(void)
{
    /* Rows of v3: step 0 at speed 6 from tick 5, step 1 at speed 4 from tick
     * 101, step 2 from tick 165. */
    static const struct {
        size_t bytes;
        uint32_t step, row;
        uint64_t tick, samples;
    } cases[] = {
        {0, 0, 0, 0, 0},                                    /* before any row: the first one */
        {5 * STEREO_TICK, 0, 0, 5, 5 * 882},                /* the tick that reads row 0 */
        {11 * STEREO_TICK - 1, 0, 0, 10, 10 * 882 + 881},   /* the last byte of row 0 */
        {11 * STEREO_TICK, 0, 1, 11, 11 * 882},
        {101 * STEREO_TICK - 3, 0, 15, 100, 100 * 882 + 880},
        {101 * STEREO_TICK, 1, 0, 101, 101 * 882},
        {105 * STEREO_TICK + 1, 1, 1, 105, 105 * 882},      /* half a sample frame in */
        {165 * STEREO_TICK, 2, 0, 165, 165 * 882},
        {293 * STEREO_TICK, 3, 15, 293, 293 * 882},         /* the end */
    };
    size_t i;
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    unsigned char* sink = (unsigned char*)malloc(293 * STEREO_TICK);
    if (!CHECK(m && sink))
        return;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_renderer* r = new_renderer(m, 2, 1);
        tamzel_position p;
        fprintf(stderr, "-- after %zu bytes\n", cases[i].bytes);
        CHECK_EQ_U64(tamzel_render(r, sink, cases[i].bytes), cases[i].bytes);
        tamzel_renderer_position(r, &p);
        CHECK_EQ_U64(p.step, cases[i].step);
        CHECK_EQ_U64(p.row, cases[i].row);
        CHECK_EQ_U64(p.tick, cases[i].tick);
        CHECK_EQ_U64(p.samples, cases[i].samples);
        tamzel_renderer_free(r);
    }
    free(sink);
    tamzel_module_free(m);
}

static void test_invalid_arguments(void)
{
    tamzel_module* m = load_fixture(fixtures, "v3.vlm");
    tamzel_renderer* r = (tamzel_renderer*)&r;
    unsigned char byte;
    CHECK_EQ_U64(tamzel_renderer_new(m, 3, 1, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK(r == NULL);
    CHECK_EQ_U64(tamzel_renderer_new(m, 0, 1, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_new(NULL, 2, 1, &r), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_renderer_new(m, 2, 1, NULL), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK(tamzel_render(NULL, &byte, 1) == 0);
    r = new_renderer(m, 2, 1);
    CHECK(tamzel_render(r, &byte, 0) == 0); /* nothing asked, nothing lost */
    CHECK(tamzel_render(r, &byte, 1) == 1);
    tamzel_renderer_free(r);
    tamzel_renderer_free(NULL);
    tamzel_module_free(m);
}

/* The command line's raw render of each case, written before this test. */
static void test_same_as_command_line(void)
{
    static const struct {
        const char* file;
        int channels;
        uint32_t passes;
        const char* cli_output;
    } cases[] = {
        {"v3.vlm", 2, 1, "v3-stereo.raw"},   {"v3.vlm", 1, 1, "v3-mono.raw"}, {"v3.vlm", 2, 2, "v3-loops2.raw"},
        {"v2.vlm", 2, 1, "v2-stereo.raw"},   {"kvrn.vlm", 1, 1, "kvrn-mono.raw"},
    };
    size_t i;
    if (!cli_renders) {
        fprintf(stderr, "-- no command-line renders given\n");
        return;
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char path[4096];
        size_t cli_size = 0, lib_size = 0;
        unsigned char* cli = check_read_file(check_path(path, sizeof path, cli_renders, cases[i].cli_output), &cli_size);
        tamzel_module* m = load_fixture(fixtures, cases[i].file);
        tamzel_renderer* r = new_renderer(m, cases[i].channels, cases[i].passes);
        unsigned char* lib = render_to_end(r, odd_pieces, sizeof odd_pieces / sizeof odd_pieces[0], &lib_size);
        fprintf(stderr, "-- %s\n", path);
        if (CHECK(cli && lib))
            CHECK(same_bytes(lib, lib_size, cli, cli_size, "library against tamzel-cli"));
        free(cli);
        free(lib);
        tamzel_renderer_free(r);
        tamzel_module_free(m);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: render_test FIXTURE_DIR [CLI_RENDER_DIR]\n");
        return 2;
    }
    fixtures = argv[1];
    cli_renders = argc == 3 ? argv[2] : NULL;
    test_length_and_pieces();
    test_passes_continue_one_stream();
    test_position();
    test_invalid_arguments();
    test_same_as_command_line();
    return check_finish();
}
