/* tamzeldec with files it refuses, driven the way gst-launch drives it: the
 * pipeline goes to PAUSED, the element's error reaches the bus with the
 * library's text, downstream is told the stream ended (so nothing waits for
 * a first buffer), and the pipeline then stops. A hang anywhere ends the
 * test through ctest's timeout. Run with GST_PLUGIN_PATH naming the
 * plug-in's directory. Usage: gst_refused_test FIXTURE_DIR */
#include <gst/app/gstappsink.h>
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
                                  check_path(path, sizeof path, dir, name));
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

int main(int argc, char** argv)
{
    static const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"not-a-module.vlm", "No Velmor module"},
        {"short.vlm", "No Velmor module"},
        {"empty.vlm", "Empty file"},
    };
    size_t i;
    gst_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: gst_refused_test FIXTURE_DIR\n");
        return 2;
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check_refused(argv[1], cases[i].file, cases[i].text);
    return check_finish();
}
