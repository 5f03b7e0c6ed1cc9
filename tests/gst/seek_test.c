/* tamzeldec under the GStreamer API: timestamps and durations of a whole
 * pass, the duration query, and seeks in time that land on the start of the
 * step holding the time, with the bytes libtamzel's own seek gives there.
 * Run with GST_PLUGIN_PATH naming the plug-in's directory.
 * Usage: gst_seek_test FIXTURE_DIR */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#include "tamzel/tamzel.h"

/* Plays a fixture through tamzeldec into an appsink and compares the bytes with those libtamzel
   renders directly. Each test opens a pipeline paused, queries or seeks it, then lets pull_all set
   it playing and drain it to the end of stream, checking timestamps on the way. library_render
   gives the expected bytes from the same tick, and check_same compares the two. Both counters are
   shared by the whole program and decide main's exit status. */
static int passed, failed;

/* The condition is evaluated once and its result handed back, so CHECK can guard the code that
   depends on it. */
#define CHECK(cond) check((cond) ? 1 : 0, __LINE__, #cond)

static int check(int ok, int line, const char* what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        fprintf(stderr, "seek_test.c:%d: FAILED: %s\n", line, what);
    }
    return ok;
}

/* One tick in nanoseconds; the fixture's 293 ticks last 5.86 s, so a tick is 20 ms. */
#define TICK (GST_SECOND / TAMZEL_TICKS_PER_SECOND)

/* Holds a reference to each element. Start it as {NULL, NULL}, so that close_pipeline can tell
   what was never set. */
typedef struct {
    GstElement* pipeline;
    GstElement* sink;
} Pipeline;

/* Returns 0 on failure, but the pipeline may exist even then, when it was built and did not
   preroll; callers therefore run close_pipeline on both outcomes. */
static int open_pipeline(Pipeline* p, const char* path, gboolean mono, guint loops)
{
    /* With sync=false the sink does not wait for the clock, so a pass takes only as long as
       decoding it. */
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! tamzeldec name=dec mono=%s loops=%u ! "
                                         "appsink name=sink sync=false",
                                         path, mono ? "true" : "false", loops);
    GError* error = NULL;
    p->pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (!p->pipeline) {
        fprintf(stderr, "cannot build the pipeline: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        return 0;
    }
    p->sink = gst_bin_get_by_name(GST_BIN(p->pipeline), "sink");
    gst_element_set_state(p->pipeline, GST_STATE_PAUSED);
    /* Going to PAUSED finishes in the streaming threads once the sink holds a first buffer.
       Waiting for that here means queries and seeks find a pipeline that is ready. */
    return CHECK(gst_element_get_state(p->pipeline, NULL, NULL, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS);
}

/* The pipeline must reach NULL before its last reference goes, since GStreamer elements may not be
   disposed of while running. */
static void close_pipeline(Pipeline* p)
{
    if (p->pipeline)
        gst_element_set_state(p->pipeline, GST_STATE_NULL);
    if (p->sink)
        gst_object_unref(p->sink);
    if (p->pipeline)
        gst_object_unref(p->pipeline);
}

/* Pulls every buffer to the end of stream into one block (g_free it) and
 * checks that their timestamps run on without gaps from first_pts, each
 * buffer as long as its samples. */
static guint8* pull_all(Pipeline* p, int channels, GstClockTime first_pts, gsize* size)
{
    GByteArray* bytes = g_byte_array_new();
    GstClockTime expected = first_pts;
    int timestamps_ok = 1, first = 1;
    GstSample* sample;
    gst_element_set_state(p->pipeline, GST_STATE_PLAYING);
    /* NULL means either the end of the stream or a stopped sink, which is why gst_app_sink_is_eos
       is checked after the loop. */
    while ((sample = gst_app_sink_pull_sample(GST_APP_SINK(p->sink))) != NULL) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        /* A sample is one byte, so bytes divided by channels gives frames: 1000 stereo bytes are
           500 frames. */
        const guint64 frames = gst_buffer_get_size(buffer) / (gsize)channels;
        if (first) {
            const GstSegment* segment = gst_sample_get_segment(sample);
            /* After a seek the segment has to start at the step's first tick, not at the time that
               was asked for. */
            CHECK(segment->format == GST_FORMAT_TIME && segment->start == first_pts);
            first = 0;
        }
        /* The scaling helper keeps frames * GST_SECOND from overflowing 64 bits and rounds down,
           so the element must round the same way to match. */
        if (GST_BUFFER_PTS(buffer) != expected ||
            GST_BUFFER_DURATION(buffer) != gst_util_uint64_scale_int(frames, GST_SECOND, TAMZEL_SAMPLE_RATE)) {
            /* Only the first mismatch is printed; the whole run counts as one check below. */
            if (timestamps_ok)
                fprintf(stderr, "    buffer at %" GST_TIME_FORMAT " (%" GST_TIME_FORMAT " long), expected %" GST_TIME_FORMAT
                                "\n",
                        GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(GST_BUFFER_DURATION(buffer)),
                        GST_TIME_ARGS(expected));
            timestamps_ok = 0;
        }
        /* Taken from the buffer itself, so after a gap the next buffer is measured against the
           real position and not against the old error. */
        expected = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        g_byte_array_append(bytes, map.data, (guint)map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    CHECK(timestamps_ok);
    CHECK(gst_app_sink_is_eos(GST_APP_SINK(p->sink)));
    *size = bytes->len;
    /* Frees only the wrapper and passes the data to the caller, so the length has to be read
       before this. */
    return g_byte_array_free(bytes, FALSE);
}

/* libtamzel's render of the song from tick on, after its seek there. */
static guint8* library_render(const char* path, int channels, guint loops, guint64 tick, gsize* size)
{
    tamzel_module* module = NULL;
    tamzel_renderer* renderer = NULL;
    GByteArray* bytes = g_byte_array_new();
    guint8 chunk[4096];
    size_t n;
    /* Each call needs the one before it, and the chain stops at the first error. The result is
       then empty, which fails the size check against an element that did produce sound. */
    if (tamzel_load_file(path, &module) != TAMZEL_OK || tamzel_renderer_new(module, channels, loops, &renderer) != TAMZEL_OK ||
        tamzel_renderer_seek_tick(renderer, tick) != TAMZEL_OK)
        fprintf(stderr, "libtamzel cannot render %s\n", path);
    else
        while ((n = tamzel_render(renderer, chunk, sizeof chunk)) > 0)
            g_byte_array_append(bytes, chunk, (guint)n);
    tamzel_renderer_free(renderer);
    tamzel_module_free(module);
    *size = bytes->len;
    return g_byte_array_free(bytes, FALSE);
}

/* Sizes are compared first, because memcmp over a_size bytes would run past a shorter b. */
static void check_same(const guint8* a, gsize a_size, const guint8* b, gsize b_size)
{
    if (!CHECK(a_size == b_size))
        fprintf(stderr, "    %" G_GSIZE_FORMAT " bytes from the element, %" G_GSIZE_FORMAT " from the library\n", a_size,
                b_size);
    else
        CHECK(memcmp(a, b, a_size) == 0);
}

static void test_whole_pass(const char* path)
{
    Pipeline p = {NULL, NULL};
    gint64 duration = -1;
    gsize got = 0, want = 0;
    guint8 *a, *b;
    if (!open_pipeline(&p, path, FALSE, 1)) {
        close_pipeline(&p);
        return;
    }
    CHECK(gst_element_query_duration(p.pipeline, GST_FORMAT_TIME, &duration));
    /* One pass of the fixture: 293 ticks of 20 ms, or 5.86 s. */
    CHECK(duration == (gint64)(293 * TICK));
    a = pull_all(&p, 2, 0, &got);
    b = library_render(path, 2, 1, 0, &want);
    check_same(a, got, b, want);
    g_free(a);
    g_free(b);
    close_pipeline(&p);
}

/* The fixture's steps start on ticks 5, 101, 165 and 229 of the first pass,
 * and its loop on 293 (step 1), 357 and 421. */
static void test_seeks(const char* path)
{
    /* seek_to is the time asked for and step_start the tick where sound must resume. Tick 200.5
       lies between the steps starting at 165 and 229, so it lands on 165. */
    static const struct {
        gboolean mono;
        guint loops;
        GstClockTime seek_to;
        guint64 step_start;
    } cases[] = {
        {FALSE, 1, 200 * TICK + TICK / 2, 165}, /* in step 2 */
        {FALSE, 1, 101 * TICK, 101},           /* right on step 1's first row */
        {TRUE, 1, 250 * TICK, 229},
        {FALSE, 2, 330 * TICK, 293}, /* in the second pass, whose step 1 starts later */
        {FALSE, 1, 2 * TICK, 0},     /* before the first row: the start */
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Pipeline p = {NULL, NULL};
        const int channels = cases[i].mono ? 1 : 2;
        gsize got = 0, want = 0;
        guint8 *a, *b;
        gint64 position = -1;
        fprintf(stderr, "-- seek to %" GST_TIME_FORMAT "\n", GST_TIME_ARGS(cases[i].seek_to));
        if (!open_pipeline(&p, path, cases[i].mono, cases[i].loops)) {
            close_pipeline(&p);
            continue;
        }
        /* The flush throws away the buffer prerolled at the start of the song, so the state has to
           be waited for again before anything is queried or pulled. */
        CHECK(gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, (gint64)cases[i].seek_to));
        CHECK(gst_element_get_state(p.pipeline, NULL, NULL, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS);
        {
            GstElement* dec = gst_bin_get_by_name(GST_BIN(p.pipeline), "dec");
            GstPad* src = gst_element_get_static_pad(dec, "src");
            CHECK(gst_pad_query_position(src, GST_FORMAT_TIME, &position));
            /* Only a lower bound, since the decoder may already have pushed buffers beyond the
               step's start by the time it is asked. */
            CHECK(position >= (gint64)(cases[i].step_start * TICK));
            gst_object_unref(src);
            gst_object_unref(dec);
        }
        /* The element was given a time inside the step, while the library is given the step's
           first tick; equal bytes show that both resume from the same state. */
        a = pull_all(&p, channels, cases[i].step_start * TICK, &got);
        b = library_render(path, channels, cases[i].loops, cases[i].step_start, &want);
        check_same(a, got, b, want);
        g_free(a);
        g_free(b);
        close_pipeline(&p);
    }
}

int main(int argc, char** argv)
{
    gchar* path;
    /* Takes GStreamer's own options out of argv, so the argument count is only meaningful
       afterwards. */
    gst_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: gst_seek_test FIXTURE_DIR\n");
        return 2;
    }
    path = g_build_filename(argv[1], "v3.vlm", NULL);
    test_whole_pass(path);
    test_seeks(path);
    g_free(path);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
