/* tamzeldec: a GStreamer decoder for Velmor modules. It collects the whole
 * file from upstream, loads it with libtamzel, and pushes raw audio from a
 * task on its source pad, in the exact mode or an Amiga model; seeks in time
 * land on the tick, or with ACCURATE the sample frame, asked for. */
#ifndef TAMZEL_GST_TAMZELDEC_H
#define TAMZEL_GST_TAMZELDEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TAMZEL_DEC (gst_tamzel_dec_get_type())
G_DECLARE_FINAL_TYPE(GstTamzelDec, gst_tamzel_dec, GST, TAMZEL_DEC, GstElement)

/* The enums of the properties sound (a tamzel_sound_model) and clock (a tamzel_clock). */
GType gst_tamzel_dec_sound_get_type(void);
GType gst_tamzel_dec_clock_get_type(void);

/* The media type of a Velmor module, as the type finder names it. */
#define TAMZEL_VELMOR_CAPS "audio/x-velmor"

G_END_DECLS

#endif
