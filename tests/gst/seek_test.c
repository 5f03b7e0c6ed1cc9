/* tamzeldec under the GStreamer API: timestamps and durations of a whole
 * pass (in the exact mode and in an Amiga model at a rate 50 does not
 * divide), the duration query, seeks in time (accurate ones on the exact sample
 * frame, others on their tick, far ones on an endless stream) with the bytes
 * libtamzel's own seek gives there, in an Amiga model too, rates other than
 * 1.0 refused, and (where
 * the allocation limit can be used) a seek that finds no memory refused with
 * the song going on.
 * Run with GST_PLUGIN_PATH naming the plug-in's directory.
 * Usage: gst_seek_test FIXTURE_DIR */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#include "tamzel/tamzel.h"
#ifdef TAMZEL_ALLOCATION_LIMIT
#include "tests/support/allocation_limit.h"
#endif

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

/* Where the buffers pull_all took last began. */
static GstClockTime pulled_from;

/* Holds a reference to each element. Start it as {NULL, NULL}, so that close_pipeline can tell
   what was never set. */
typedef struct {
    GstElement* pipeline;
    GstElement* sink;
} Pipeline;

/* The element with the given options, then caps (or "" for none). */
static int open_pipeline_with(Pipeline* p, const char* path, gboolean mono, guint loops, const char* options,
                              const char* caps)
{
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! tamzeldec name=dec mono=%s loops=%u %s ! %s%s"
                                         "appsink name=sink sync=false",
                                         path, mono ? "true" : "false", loops, options, caps, caps[0] ? " ! " : "");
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
    return CHECK(gst_element_get_state(p->pipeline, NULL, NULL, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS);
}

static int open_pipeline(Pipeline* p, const char* path, gboolean mono, guint loops)
{
    return open_pipeline_with(p, path, mono, loops, "", "");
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

/* Frames of frame_bytes bytes at rate: the exact mode's by default. */
static gsize pull_frame_bytes;
static gint pull_rate = TAMZEL_SAMPLE_RATE;
/* The frames in each of the first buffers pulled, when pull_ticks is set. */
static guint64 pulled_frames[4];

/* Pulls every buffer to the end of stream into one block (g_free it) and
 * checks that their timestamps run on without gaps from first_pts, each
 * buffer as long as its samples. first_pts GST_CLOCK_TIME_NONE: from the first
 * buffer's, whatever it is. */
static guint8* pull_all(Pipeline* p, int channels, GstClockTime first_pts, gsize* size)
{
    guint buffers = 0;
    GByteArray* bytes = g_byte_array_new();
    GstClockTime expected = first_pts;
    int timestamps_ok = 1, first = 1;
    GstSample* sample;
    gst_element_set_state(p->pipeline, GST_STATE_PLAYING);
    while ((sample = gst_app_sink_pull_sample(GST_APP_SINK(p->sink))) != NULL) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        const guint64 frames = gst_buffer_get_size(buffer) / (pull_frame_bytes ? pull_frame_bytes : (gsize)channels);
        if (buffers < 4)
            pulled_frames[buffers] = frames;
        ++buffers;
        if (first) {
            const GstSegment* segment = gst_sample_get_segment(sample);
            if (!GST_CLOCK_TIME_IS_VALID(first_pts))
                first_pts = expected = GST_BUFFER_PTS(buffer);
            CHECK(segment->format == GST_FORMAT_TIME && segment->start == first_pts);
            first = 0;
        }
        /* Stamps come from whole sample counts, so a buffer that does not
         * start on a tick may be a nanosecond off its own frames' length. */
        const GstClockTime length = gst_util_uint64_scale_int(frames, GST_SECOND, pull_rate);
        if (GST_BUFFER_PTS(buffer) != expected || GST_BUFFER_DURATION(buffer) + 1 < length ||
            GST_BUFFER_DURATION(buffer) > length + 1) {
            if (timestamps_ok)
                fprintf(stderr, "    buffer at %" GST_TIME_FORMAT " (%" GST_TIME_FORMAT " long), expected %" GST_TIME_FORMAT
                                "\n",
                        GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(GST_BUFFER_DURATION(buffer)),
                        GST_TIME_ARGS(expected));
            timestamps_ok = 0;
        }
        expected = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        g_byte_array_append(bytes, map.data, (guint)map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    CHECK(timestamps_ok);
    CHECK(gst_app_sink_is_eos(GST_APP_SINK(p->sink)));
    pulled_from = first_pts;
    *size = bytes->len;
    return g_byte_array_free(bytes, FALSE);
}

/* libtamzel's render of the song from sample frame `sample` on, after its
 * seek to that sample's tick and the frames before it in the tick dropped. */
static guint8* library_render(const char* path, int channels, guint loops, guint64 sample, gsize* size)
{
    tamzel_module* module = NULL;
    tamzel_renderer* renderer = NULL;
    GByteArray* bytes = g_byte_array_new();
    guint8 chunk[4096];
    size_t n;
    if (tamzel_load_file(path, &module) != TAMZEL_OK || tamzel_renderer_new(module, channels, loops, &renderer) != TAMZEL_OK ||
        tamzel_renderer_seek_tick(renderer, sample / TAMZEL_SAMPLES_PER_TICK) != TAMZEL_OK)
        fprintf(stderr, "libtamzel cannot render %s\n", path);
    else {
        tamzel_render(renderer, chunk, (size_t)(sample % TAMZEL_SAMPLES_PER_TICK) * (size_t)channels);
        while ((n = tamzel_render(renderer, chunk, sizeof chunk)) > 0)
            g_byte_array_append(bytes, chunk, (guint)n);
    }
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
    CHECK(duration == (gint64)(293 * TICK));
    a = pull_all(&p, 2, 0, &got);
    b = library_render(path, 2, 1, 0, &want);
    check_same(a, got, b, want);
    g_free(a);
    g_free(b);
    close_pipeline(&p);
}

#define SAMPLE(ticks, frames) ((guint64)(ticks) * TAMZEL_SAMPLES_PER_TICK + (frames))

/* The fixture's steps start on ticks 5, 101, 165 and 229 of the first pass,
 * and its loop on 293 (step 1), 357 and 421. An accurate seek lands on the
 * sample frame that holds the time; any other on the start of its tick. */
static void test_seeks(const char* path)
{
    static const struct {
        gboolean mono;
        guint loops;
        GstSeekFlags flags;
        GstClockTime seek_to;
        guint64 lands; /* sample frame */
    } cases[] = {
        {FALSE, 1, GST_SEEK_FLAG_ACCURATE, 200 * TICK + TICK / 2, SAMPLE(200, 441)}, /* inside a row of step 2 */
        {TRUE, 1, GST_SEEK_FLAG_ACCURATE, 250 * TICK + 1000 * GST_MSECOND / 44100 * 7, SAMPLE(250, 6)},
        {FALSE, 1, GST_SEEK_FLAG_ACCURATE, 101 * TICK, SAMPLE(101, 0)}, /* right on step 1's first row */
        {FALSE, 2, GST_SEEK_FLAG_ACCURATE, 330 * TICK + 3 * GST_MSECOND, SAMPLE(330, 132)}, /* second pass */
        {FALSE, 1, GST_SEEK_FLAG_ACCURATE, 2 * TICK, SAMPLE(2, 0)}, /* before the first row */
        {FALSE, 1, GST_SEEK_FLAG_KEY_UNIT, 200 * TICK + TICK / 2, SAMPLE(200, 0)},
        {TRUE, 2, GST_SEEK_FLAG_NONE, 400 * TICK + 5 * GST_MSECOND, SAMPLE(400, 0)},
        {FALSE, 0, GST_SEEK_FLAG_ACCURATE, 1000000 * GST_SECOND + TICK / 2, SAMPLE(50000000, 441)}, /* endless, far */
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Pipeline p = {NULL, NULL};
        const int channels = cases[i].mono ? 1 : 2;
        const GstClockTime landing = gst_util_uint64_scale_int(cases[i].lands, GST_SECOND, TAMZEL_SAMPLE_RATE);
        gsize got = 0, want = 0;
        guint8 *a, *b;
        gint64 position = -1;
        fprintf(stderr, "-- seek to %" GST_TIME_FORMAT "\n", GST_TIME_ARGS(cases[i].seek_to));
        if (!open_pipeline(&p, path, cases[i].mono, cases[i].loops)) {
            close_pipeline(&p);
            continue;
        }
        CHECK(gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | cases[i].flags,
                                      (gint64)cases[i].seek_to));
        CHECK(gst_element_get_state(p.pipeline, NULL, NULL, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS);
        {
            GstElement* dec = gst_bin_get_by_name(GST_BIN(p.pipeline), "dec");
            GstPad* src = gst_element_get_static_pad(dec, "src");
            CHECK(gst_pad_query_position(src, GST_FORMAT_TIME, &position));
            CHECK(position >= (gint64)landing);
            gst_object_unref(src);
            gst_object_unref(dec);
        }
        if (cases[i].loops == 0) {
            /* Endless: a few buffers from the landing, against the library's. */
            GstSample* sample;
            GByteArray* bytes = g_byte_array_new();
            gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
            while (bytes->len < 10000 && (sample = gst_app_sink_pull_sample(GST_APP_SINK(p.sink))) != NULL) {
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstMapInfo map;
                if (bytes->len == 0)
                    CHECK(GST_BUFFER_PTS(buffer) == landing);
                gst_buffer_map(buffer, &map, GST_MAP_READ);
                g_byte_array_append(bytes, map.data, (guint)map.size);
                gst_buffer_unmap(buffer, &map);
                gst_sample_unref(sample);
            }
            got = bytes->len;
            a = g_byte_array_free(bytes, FALSE);
            {
                tamzel_module* module = NULL;
                tamzel_renderer* renderer = NULL;
                b = g_malloc(got + 1);
                want = 0;
                if (tamzel_load_file(path, &module) == TAMZEL_OK &&
                    tamzel_renderer_new(module, channels, 0, &renderer) == TAMZEL_OK &&
                    tamzel_renderer_seek_tick(renderer, cases[i].lands / TAMZEL_SAMPLES_PER_TICK) == TAMZEL_OK) {
                    tamzel_render(renderer, b, (size_t)(cases[i].lands % TAMZEL_SAMPLES_PER_TICK) * (size_t)channels);
                    want = tamzel_render(renderer, b, got);
                }
                tamzel_renderer_free(renderer);
                tamzel_module_free(module);
            }
        } else {
            a = pull_all(&p, channels, landing, &got);
            b = library_render(path, channels, cases[i].loops, cases[i].lands, &want);
        }
        check_same(a, got, b, want);
        g_free(a);
        g_free(b);
        close_pipeline(&p);
    }
}

/* An A500 in mono at 11025 Hz, 24-bit: the duration of the pass, buffers of
 * one tick each (220 and 221 frames in turn: tick t ends after
 * (t + 1) * 11025 / 50 frames), their timestamps without gaps, the whole pass
 * as libtamzel renders it; seeks that land on the sample frame (accurate) or
 * the start of its tick, with the samples of the whole pass from there. */
static void test_amiga_pass(const char* path)
{
    Pipeline p = {NULL, NULL};
    gint64 duration = -1;
    gsize got = 0, want = 0, seeked_size[2] = {0, 0}, k;
    guint64 seeked_from[2] = {0, 0};
    guint8 *a, *b, *seeked[2] = {NULL, NULL};
    int i;
    guint8 chunk[4096];
    size_t n;
    tamzel_module* module = NULL;
    tamzel_renderer* renderer = NULL;
    tamzel_sound sound;
    GByteArray* bytes = g_byte_array_new();
    fprintf(stderr, "-- an Amiga model\n");
    if (!open_pipeline_with(&p, path, TRUE, 1, "sound=a500 led=true", "audio/x-raw,format=S24LE,rate=11025")) {
        close_pipeline(&p);
        g_byte_array_free(bytes, TRUE);
        return;
    }
    CHECK(gst_element_query_duration(p.pipeline, GST_FORMAT_TIME, &duration));
    CHECK(duration == (gint64)(293 * TICK));
    pull_frame_bytes = 3;
    pull_rate = 11025;
    a = pull_all(&p, 1, 0, &got);
    CHECK(pulled_frames[0] == 220 && pulled_frames[1] == 221 && pulled_frames[2] == 220);
    close_pipeline(&p);
    for (i = 0; i < 2; ++i) {
        /* 4.003 s is frame 44133, inside tick 200 (frames 44100 to 44319). */
        const guint64 lands = i == 0 ? 44133 : 44100;
        fprintf(stderr, "-- an Amiga model, seek to 4.003 s, %s\n", i == 0 ? "accurate" : "key unit");
        if (!open_pipeline_with(&p, path, TRUE, 1, "sound=a500 led=true", "audio/x-raw,format=S24LE,rate=11025"))
            break;
        CHECK(gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME,
                                      GST_SEEK_FLAG_FLUSH | (i == 0 ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT),
                                      (gint64)(4003 * GST_MSECOND)));
        CHECK(gst_element_get_state(p.pipeline, NULL, NULL, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS);
        seeked[i] = pull_all(&p, 1, gst_util_uint64_scale_int(lands, GST_SECOND, 11025), &seeked_size[i]);
        seeked_from[i] = lands;
        close_pipeline(&p);
        p.pipeline = p.sink = NULL;
    }
    pull_frame_bytes = 0;
    pull_rate = TAMZEL_SAMPLE_RATE;

    tamzel_sound_init(&sound);
    sound.model = TAMZEL_SOUND_A500;
    sound.led = 1;
    sound.rate = 11025;
    sound.format = TAMZEL_SAMPLE_S32;
    if (tamzel_load_file(path, &module) == TAMZEL_OK &&
        tamzel_renderer_new_with_sound(module, 1, 1, &sound, &renderer) == TAMZEL_OK)
        while ((n = tamzel_render(renderer, chunk, sizeof chunk)) > 0)
            for (k = 0; k + 4 <= n; k += 4) {
                gint32 v;
                guint8 packed[3];
                memcpy(&v, chunk + k, 4);
                packed[0] = (guint8)((guint32)v >> 8);
                packed[1] = (guint8)((guint32)v >> 16);
                packed[2] = (guint8)((guint32)v >> 24);
                g_byte_array_append(bytes, packed, 3);
            }
    tamzel_renderer_free(renderer);
    tamzel_module_free(module);
    want = bytes->len;
    b = g_byte_array_free(bytes, FALSE);
    CHECK(want == (gsize)(293 * 11025 / 50) * 3);
    check_same(a, got, b, want);
    for (i = 0; i < 2; ++i) {
        if (CHECK(seeked[i] && seeked_from[i] * 3 <= want))
            check_same(seeked[i], seeked_size[i], b + seeked_from[i] * 3, want - seeked_from[i] * 3);
        g_free(seeked[i]);
    }
    g_free(a);
    g_free(b);
    close_pipeline(&p);
}

/* Rates other than 1.0 are refused: nothing plays faster, slower or backwards. */
static void test_rates_refused(const char* path)
{
    static const gdouble rates[] = {2.0, 0.5, -1.0};
    size_t i;
    Pipeline p = {NULL, NULL};
    if (!open_pipeline(&p, path, FALSE, 1)) {
        close_pipeline(&p);
        return;
    }
    for (i = 0; i < sizeof rates / sizeof rates[0]; ++i)
        CHECK(!gst_element_seek(p.pipeline, rates[i], GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                                (gint64)(100 * TICK), GST_SEEK_TYPE_NONE, -1));
    CHECK(gst_element_seek(p.pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                           (gint64)(100 * TICK), GST_SEEK_TYPE_NONE, -1));
    close_pipeline(&p);
}

#ifdef TAMZEL_ALLOCATION_LIMIT
/* A seek needs no memory: the renderer built its snapshots when it was made.
 * Under a limit that refuses every allocation of ours it lands all the same,
 * and the bytes are the library's from there to the end. */
static void test_seek_without_memory(const char* path)
{
    Pipeline p = {NULL, NULL};
    GstBus* bus;
    GstMessage* error;
    gsize got = 0, want = 0;
    guint8 *a, *b;
    gboolean seeked;
    fprintf(stderr, "-- a seek without memory\n");
    if (!open_pipeline(&p, path, FALSE, 1)) {
        close_pipeline(&p);
        return;
    }
    allocation_limit_find_our_code();
    allocation_limit(0, 0);
    seeked = gst_element_seek_simple(p.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, (gint64)(200 * TICK));
    CHECK(allocation_unlimit() == 0);
    CHECK(seeked);
    CHECK(gst_element_get_state(p.pipeline, NULL, NULL, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS);
    a = pull_all(&p, 2, (GstClockTime)(200 * TICK), &got);
    b = library_render(path, 2, 1, 200 * TAMZEL_SAMPLES_PER_TICK, &want);
    check_same(a, got, b, want);
    bus = gst_element_get_bus(p.pipeline);
    error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!CHECK(error == NULL)) {
        GError* e = NULL;
        gst_message_parse_error(error, &e, NULL);
        fprintf(stderr, "    %s\n", e ? e->message : "?");
        g_clear_error(&e);
        gst_message_unref(error);
    }
    gst_object_unref(bus);
    g_free(a);
    g_free(b);
    close_pipeline(&p);
}
#endif

int main(int argc, char** argv)
{
    gchar* path;
    gst_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: gst_seek_test FIXTURE_DIR\n");
        return 2;
    }
    path = g_build_filename(argv[1], "v3.vlm", NULL);
    test_whole_pass(path);
    test_seeks(path);
    test_rates_refused(path);
    test_amiga_pass(path);
#ifdef TAMZEL_ALLOCATION_LIMIT
    test_seek_without_memory(path);
#endif
    g_free(path);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
