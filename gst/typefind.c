/* The type finder. It asks the library's probe, so it accepts exactly what
 * the loader accepts: a whole 512-byte header carrying one of the tags. The
 * tag alone is three or four bytes, hence "nearly certain" and not more. */
#include "typefind.h"

#include "tamzeldec.h"
#include "tamzel/tamzel.h"

static void velmor_type_find(GstTypeFind* find, gpointer caps)
{
    const guint8* header = gst_type_find_peek(find, 0, TAMZEL_PROBE_SIZE);
    if (header && tamzel_probe(header, TAMZEL_PROBE_SIZE) != TAMZEL_FORMAT_NONE)
        gst_type_find_suggest(find, GST_TYPE_FIND_NEARLY_CERTAIN, (GstCaps*)caps);
}

gboolean tamzel_register_type_finder(GstPlugin* plugin)
{
    /* Owned by the type find factory for the life of the process. */
    GstCaps* caps = gst_caps_from_string(TAMZEL_VELMOR_CAPS);
    return gst_type_find_register(plugin, "audio/x-velmor", GST_RANK_PRIMARY, velmor_type_find, "vlm", caps, caps,
                                  (GDestroyNotify)gst_caps_unref);
}
