/* The type finder's own verdict on made-up inputs, called through its factory
 * with the data in memory: the probability it suggests, or none. Run with
 * GST_PLUGIN_PATH naming the plug-in's directory.
 * Usage: gst_typefind_test FIXTURE_DIR */
#include <gst/gst.h>

#include "check.h"

struct Input {
    const guint8* data;
    guint64 size;
    gboolean length_known;
    guint best; /* the highest probability suggested, 0 for none */
};

static const guint8* peek(gpointer data, gint64 offset, guint size)
{
    const struct Input* input = data;
    if (offset < 0 || (guint64)offset > input->size || size > input->size - (guint64)offset)
        return NULL;
    return input->data + offset;
}

static void suggest(gpointer data, guint probability, GstCaps* caps)
{
    struct Input* input = data;
    (void)caps;
    if (probability > input->best)
        input->best = probability;
}

static guint64 get_length(gpointer data)
{
    const struct Input* input = data;
    return input->length_known ? input->size : 0;
}

static guint verdict(GstTypeFindFactory* factory, const guint8* data, guint64 size, gboolean length_known)
{
    struct Input input = {data, size, length_known, 0};
    GstTypeFind find = {peek, suggest, &input, get_length, {0}};
    gst_type_find_factory_call_function(factory, &find);
    return input.best;
}

/* Text that carries "V.3" at byte 26: bytes 30 and 31 (" o") make a sequence
 * of 8303 steps, far longer than the text. */
static guint8* tagged_text(guint64* size)
{
    GString* text = g_string_new("Notes on the V.3 release: V.3");
    int i;
    for (i = 0; i < 200; ++i)
        g_string_append(text, " of the tool ships today.");
    *size = text->len;
    return (guint8*)g_string_free(text, FALSE);
}

int main(int argc, char** argv)
{
    char path[4096];
    GstTypeFindFactory* factory;
    guint8* text;
    guint64 text_size = 0;
    unsigned char* module;
    size_t module_size = 0;
    size_t i;

    gst_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: gst_typefind_test FIXTURE_DIR\n");
        return 2;
    }
    factory = GST_TYPE_FIND_FACTORY(
        gst_registry_find_feature(gst_registry_get(), "audio/x-velmor", GST_TYPE_TYPE_FIND_FACTORY));
    module = check_read_file(check_path(path, sizeof path, argv[1], "v3.vlm"), &module_size);
    text = tagged_text(&text_size);
    if (!CHECK(factory != NULL) || !CHECK(module != NULL) || !CHECK(module_size > 600))
        return check_finish();
    {
        const struct {
            const char* what;
            const guint8* data;
            guint64 size;
            gboolean length_known;
            guint most;  /* the verdict is at most this */
            guint least; /* and at least this */
        } cases[] = {
            /* Known to be shorter than its header says, sequence unread: text wins. */
            {"tagged text", text, text_size, TRUE, GST_TYPE_FIND_MINIMUM, GST_TYPE_FIND_MINIMUM},
            /* Of a stream of unknown length nothing says it is too short. */
            {"tagged text, length unknown", text, text_size, FALSE, GST_TYPE_FIND_POSSIBLE, GST_TYPE_FIND_POSSIBLE},
            {"module", module, module_size, TRUE, GST_TYPE_FIND_NEARLY_CERTAIN, GST_TYPE_FIND_NEARLY_CERTAIN},
            /* Cut inside its sequence (five steps, to byte 592), and by one byte. */
            {"module cut at 560", module, 560, TRUE, GST_TYPE_FIND_MINIMUM, GST_TYPE_FIND_MINIMUM},
            {"module less its last byte", module, module_size - 1, TRUE, GST_TYPE_FIND_MINIMUM, GST_TYPE_FIND_MINIMUM},
        };
        for (i = 0; i < G_N_ELEMENTS(cases); ++i) {
            const guint got = verdict(factory, cases[i].data, cases[i].size, cases[i].length_known);
            if (!CHECK(got <= cases[i].most && got >= cases[i].least))
                fprintf(stderr, "    %s: suggested %u, expected %u to %u\n", cases[i].what, got, cases[i].least,
                        cases[i].most);
        }
    }
    g_free(text);
    free(module);
    gst_object_unref(factory);
    return check_finish();
}
