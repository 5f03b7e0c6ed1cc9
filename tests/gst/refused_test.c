/* tamzeldec with files it refuses, driven the way gst-launch drives it: the
 * pipeline goes to PAUSED, the element's error reaches the bus with the
 * library's text, downstream is told the stream ended (so nothing waits for
 * a first buffer), and the pipeline then stops. A hang anywhere ends the
 * test through ctest's timeout. Run with GST_PLUGIN_PATH naming the
 * plug-in's directory. Usage: gst_refused_test FIXTURE_DIR */
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "check.h"

#define WAIT (60 * GST_SECOND)

static void check_refused(const char* dir, const char* name, const char* text)
{
    char path[4096];
    gchar* description;
    GstElement* pipeline;
    GstElement* sink;
    GstBus* bus;
    GstMessage* message;
    GError* error = NULL;

    fprintf(stderr, "-- %s\n", name);
    description = g_strdup_printf("filesrc location=\"%s\" ! tamzeldec name=dec ! appsink name=sink sync=false",
                                  name[0] == '/' ? name : check_path(path, sizeof path, dir, name));
    pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (!CHECK(pipeline != NULL)) {
        fprintf(stderr, "    %s\n", error ? error->message : "?");
        g_clear_error(&error);
        return;
    }
    sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    bus = gst_element_get_bus(pipeline);

    CHECK(gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE);
    message = gst_bus_timed_pop_filtered(bus, WAIT, GST_MESSAGE_ERROR);
    if (CHECK(message != NULL)) {
        gchar* debug = NULL;
        CHECK_EQ_STR(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "dec");
        gst_message_parse_error(message, &error, &debug);
        CHECK_EQ_STR(error->message, text);
        CHECK(g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE));
        g_clear_error(&error);
        g_free(debug);
        gst_message_unref(message);
    }
    /* No sample, and the end of the stream instead of a wait for one. */
    CHECK(gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), WAIT) == NULL);
    CHECK(gst_app_sink_is_eos(GST_APP_SINK(sink)));
    /* Only the one error. */
    message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!CHECK(message == NULL))
        gst_message_unref(message);

    CHECK(gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

/* A module followed by far more than any module can hold. */
struct Endless {
    unsigned char* module;
    size_t module_size;
    guint64 pushed;
};

#define ENDLESS_LIMIT ((guint64)64 << 20)

static void push_more(GstAppSrc* src, guint length, gpointer data)
{
    struct Endless* endless = data;
    const gsize size = 64 << 10;
    GstBuffer* buffer;
    GstMapInfo map;
    (void)length;
    if (endless->pushed >= ENDLESS_LIMIT) {
        gst_app_src_end_of_stream(src);
        return;
    }
    buffer = gst_buffer_new_allocate(NULL, size, NULL);
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    memset(map.data, 0, size);
    if (endless->pushed == 0)
        memcpy(map.data, endless->module, MIN(endless->module_size, size));
    gst_buffer_unmap(buffer, &map);
    endless->pushed += size;
    gst_app_src_push_buffer(src, buffer);
}

/* The song plays once the largest module a header can describe has come,
 * without waiting for the rest of the stream. */
static void check_collection_stops(const char* dir)
{
    char path[4096];
    struct Endless endless = {NULL, 0, 0};
    GstAppSrcCallbacks callbacks = {push_more, NULL, NULL, {NULL}};
    GstElement* pipeline;
    GstElement* src;
    GstElement* sink;
    GstSample* sample;

    fprintf(stderr, "-- a module with 64 MiB after it\n");
    endless.module = check_read_file(check_path(path, sizeof path, dir, "v3.vlm"), &endless.module_size);
    if (!CHECK(endless.module != NULL && endless.module_size <= (64 << 10)))
        return;
    pipeline = gst_parse_launch("appsrc name=src ! tamzeldec ! appsink name=sink sync=false", NULL);
    if (!CHECK(pipeline != NULL))
        return;
    src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, &endless, NULL);
    CHECK(gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE);
    sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), WAIT);
    CHECK(sample != NULL);
    if (sample)
        gst_sample_unref(sample);
    /* What came before the song started: the largest module and what the
     * source had queued, not the whole stream. */
    fprintf(stderr, "    %" G_GUINT64_FORMAT " bytes taken\n", endless.pushed);
    CHECK(endless.pushed < ((guint64)8 << 20));
    CHECK(gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    free(endless.module);
}

int main(int argc, char** argv)
{
    static const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"not-a-module.vlm", "No Velmor module"},
        {"short.vlm", "No Velmor module"},
        {"empty.vlm", "Empty file"},
        /* Endless and without a tag: refused on its first 512 bytes. */
        {"/dev/zero", "No Velmor module"},
    };
    size_t i;
    gst_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: gst_refused_test FIXTURE_DIR\n");
        return 2;
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check_refused(argv[1], cases[i].file, cases[i].text);
    check_collection_stops(argv[1]);
    return check_finish();
}
