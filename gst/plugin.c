/* The tamzel plug-in: the tamzeldec element and the Velmor type finder. */
#include <gst/gst.h>

#include "tamzeldec.h"
#include "typefind.h"

static gboolean plugin_init(GstPlugin* plugin)
{
    return tamzel_register_type_finder(plugin) &&
           gst_element_register(plugin, "tamzeldec", GST_RANK_PRIMARY, GST_TYPE_TAMZEL_DEC);
}

/* GST_PLUGIN_DEFINE names the package and leaves the descriptor's reserved
 * fields to zero initialisation. */
#define PACKAGE "tamzel"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tamzel, "Velmor module decoding with libtamzel", plugin_init,
                  TAMZEL_PLUGIN_VERSION, "unknown", "tamzel", "Tamzel")
#pragma GCC diagnostic pop
