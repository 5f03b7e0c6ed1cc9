/* The type finder. The tag alone is three or four bytes at offset 26, as weak
 * a sign as the MIME entry's magic, so it only makes the type possible. What
 * makes it nearly certain is the rest of the header agreeing with the file:
 * the sequence, the tracks it names, the synth tables and the samples that
 * the header's counts and lengths describe must all fit in the file's size
 * (bytes after them are ignored by the format, missing ones are not). A
 * header that describes more than the file holds is most likely some other
 * file that happens to carry the tag. Packed input (TAMZEL_FORMAT_PACKED) is
 * left to the type finders of its own formats (gzip, zip...). */
#include "typefind.h"

#include "tamzeldec.h"
#include "tamzel/tamzel.h"

enum {
    STEP_SIZE = 16,
    TRACK_SIZE = 48,
    SYNTH_TABLE_SIZE = 64,
    INSTRUMENT_COUNT = 15,
    INSTRUMENT_SIZE = 32,
};

static guint word_at(const guint8* p) { return ((guint)p[0] << 8) | p[1]; }

/* The bytes the module describes, from its header and its sequence. Without
 * the sequence (it cannot be peeked), the least it describes: every track it
 * may name is left out. *complete says which of the two it is. */
static guint64 described_size(GstTypeFind* find, const guint8* header, tamzel_format format, gboolean* complete)
{
    const guint steps = word_at(header + 30);
    const guint tables = format == TAMZEL_FORMAT_KVRN ? 0 : header[29];
    const guint8* sequence = steps > 0 ? gst_type_find_peek(find, TAMZEL_PROBE_SIZE, steps * STEP_SIZE) : NULL;
    guint highest_track = 0;
    guint64 samples = 0;
    guint i;

    *complete = steps == 0 || sequence != NULL;
    for (i = 0; sequence && i < steps * 4; ++i) {
        const guint track = word_at(sequence + 4 * i);
        if (track > highest_track)
            highest_track = track;
    }
    for (i = 0; i < INSTRUMENT_COUNT; ++i) {
        const guint8* record = header + 32 + INSTRUMENT_SIZE * i;
        /* 0xFF marks a synth instrument, which owns no sample bytes; a
         * sample's length is its word doubled, held in 16 bits. */
        if (record[0] != 0xFF)
            samples += (2 * word_at(record + 24)) & 0xFFFF;
    }
    return TAMZEL_PROBE_SIZE + (guint64)steps * STEP_SIZE + (guint64)highest_track * TRACK_SIZE +
           (guint64)tables * SYNTH_TABLE_SIZE + samples;
}

/* A file known to be shorter than its header says is some other file that
 * carries the tag, whether or not the sequence could be read: the least
 * probability, so that any other type finder's word wins. */
static void velmor_type_find(GstTypeFind* find, gpointer caps)
{
    const guint8* header = gst_type_find_peek(find, 0, TAMZEL_PROBE_SIZE);
    const guint64 length = gst_type_find_get_length(find);
    tamzel_format format;
    gboolean complete = FALSE;
    guint64 size;

    if (!header)
        return;
    format = tamzel_probe(header, TAMZEL_PROBE_SIZE);
    if (format == TAMZEL_FORMAT_NONE || format == TAMZEL_FORMAT_PACKED)
        return;
    size = described_size(find, header, format, &complete);
    if (length != 0 && size > length)
        gst_type_find_suggest(find, GST_TYPE_FIND_MINIMUM, (GstCaps*)caps);
    else if (length == 0 || !complete)
        gst_type_find_suggest(find, GST_TYPE_FIND_POSSIBLE, (GstCaps*)caps);
    else
        gst_type_find_suggest(find, GST_TYPE_FIND_NEARLY_CERTAIN, (GstCaps*)caps);
}

gboolean tamzel_register_type_finder(GstPlugin* plugin)
{
    /* Owned by the type find factory for the life of the process. */
    GstCaps* caps = gst_caps_from_string(TAMZEL_VELMOR_CAPS);
    return gst_type_find_register(plugin, "audio/x-velmor", GST_RANK_PRIMARY, velmor_type_find, "vlm", caps, caps,
                                  (GDestroyNotify)gst_caps_unref);
}
