/* The type finder for Velmor modules: the version tag at byte 26 ("V.3",
 * "V.2" or "KVRN"), and the .vlm ending when the content says nothing. */
#ifndef TAMZEL_GST_TYPEFIND_H
#define TAMZEL_GST_TYPEFIND_H

#include <gst/gst.h>

gboolean tamzel_register_type_finder(GstPlugin* plugin);

#endif
