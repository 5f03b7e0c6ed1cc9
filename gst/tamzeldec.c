/* tamzeldec. Threads: the sink pad's streaming thread collects the file and,
 * at its end of stream, loads the module and starts the source pad's task;
 * the task renders and pushes. A refused file ends the stream downstream
 * right after its error, so the pipeline can finish instead of waiting for
 * a first buffer that never comes. Seeks arrive on any thread and stop the task
 * (flushing, or waiting for the buffer in hand) before they touch the
 * renderer: the module and renderer are only ever used under the source
 * pad's stream lock, one call at a time, as the library asks. Queries read
 * the duration and position that the object lock guards.
 *
 * Sound: the exact mode pushes U8 at 44100 Hz; an Amiga model (property
 * sound) offers S16LE, S24LE (3 bytes) and F32LE at any rate from 8000 to
 * 192000 Hz and takes what downstream asks for, S16LE at 48000 Hz when it
 * leaves the choice open. The library renders 24-bit samples left-justified
 * in 32 bits; the element packs them into 3 bytes. */
#include "tamzeldec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>

#include "tamzel/tamzel.h"

GST_DEBUG_CATEGORY_STATIC(tamzel_dec_debug);
#define GST_CAT_DEFAULT tamzel_dec_debug

/* The largest module a header can describe; bytes after it are never read,
 * so collecting stops there and the song plays from what came. The header
 * (512), then the sequence at 16 bytes a step for up to 65535 steps, tracks at
 * 48 bytes for track numbers up to 65535, 64-byte synth tables for a count
 * byte of up to 255, and 15 samples whose doubled 16-bit length is at most
 * 65534 bytes each. */
#define TAMZEL_MAX_MODULE_SIZE                                                                                     \
    (512u + 16u * 65535u + 48u * 65535u + 64u * 255u + 15u * 65534u)
G_STATIC_ASSERT(TAMZEL_MAX_MODULE_SIZE == 5194082u);
/* Packed input (compressed, crunched, an archive) must come whole to be
 * unpacked; the loader unpacks at most this much, and takes no more in. */
#define TAMZEL_MAX_PACKED_SIZE (G_GUINT64_CONSTANT(64) << 20)

struct _GstTamzelDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    GstAdapter* adapter; /* the file so far; sink streaming thread */
    gboolean probed;     /* its header carried a tag; sink streaming thread */
    gboolean packed;     /* it carried a packer's signature instead; sink streaming thread */
    gboolean refused;    /* the file was refused; sink streaming thread */

    /* Properties; object lock. */
    gboolean mono;
    guint loops;
    gint sound; /* a tamzel_sound_model */
    gboolean led;
    guint separation;
    gint clock; /* a tamzel_clock */

    /* The song; source pad stream lock. */
    tamzel_module* module;
    tamzel_renderer* renderer;
    gint channels;
    gint rate;             /* of the samples pushed */
    gboolean amiga;        /* an Amiga model: ticks of rate / 50 frames, the fraction carried */
    gboolean pack24;       /* the library's 32-bit samples packed into 3 bytes */
    gsize frame_bytes;     /* a frame as the library renders it */
    gsize out_frame_bytes; /* and as it is pushed */
    guint8* scratch;       /* a tick as the library renders it, for packing and skipping */
    GstSegment segment;
    gboolean need_segment;
    gboolean discont;
    guint32 seqnum; /* of the seek that made the segment, 0 for none */

    /* Object lock. */
    gboolean loaded;
    GstClockTime duration; /* GST_CLOCK_TIME_NONE when endless */
    GstClockTime position;
};

enum { PROP_0, PROP_MONO, PROP_LOOPS, PROP_SOUND, PROP_LED, PROP_SEPARATION, PROP_CLOCK };

#define TAMZEL_AMIGA_FORMATS "{ S16LE, S24LE, F32LE }"
#define TAMZEL_DEFAULT_FORMAT "S16LE"

GType gst_tamzel_dec_sound_get_type(void)
{
    static gsize type = 0;
    static const GEnumValue values[] = {
        {TAMZEL_SOUND_EXACT, "The exact 8-bit mixer, U8 at 44100 Hz", "exact"},
        {TAMZEL_SOUND_A500, "The Amiga's sound chip through an Amiga 500's output", "a500"},
        {TAMZEL_SOUND_A1200, "The Amiga's sound chip through an Amiga 1200's output", "a1200"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstTamzelDecSound", values));
    return (GType)type;
}

GType gst_tamzel_dec_clock_get_type(void)
{
    static gsize type = 0;
    static const GEnumValue values[] = {
        {TAMZEL_CLOCK_PAL, "PAL, 3546895 Hz", "pal"},
        {TAMZEL_CLOCK_NTSC, "NTSC, 3579545 Hz", "ntsc"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstTamzelDecClock", values));
    return (GType)type;
}

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(TAMZEL_VELMOR_CAPS));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) U8, rate = (int) 44100, channels = (int) [ 1, 2 ], "
                    "layout = (string) interleaved; "
                    "audio/x-raw, format = (string) " TAMZEL_AMIGA_FORMATS ", rate = (int) [ 8000, 192000 ], "
                    "channels = (int) [ 1, 2 ], layout = (string) interleaved"));

G_DEFINE_TYPE(GstTamzelDec, gst_tamzel_dec, GST_TYPE_ELEMENT)

static GstClockTime time_of_samples(const GstTamzelDec* self, guint64 samples)
{
    return gst_util_uint64_scale_int(samples, GST_SECOND, self->rate);
}

/* Sample frames before tick number tick at rate: tick t ends after
 * (t + 1) * rate / 50 frames, rounded down. */
static guint64 frames_before_tick(guint64 tick, gint rate)
{
    return tick / TAMZEL_TICKS_PER_SECOND * (guint64)rate +
           tick % TAMZEL_TICKS_PER_SECOND * (guint64)rate / TAMZEL_TICKS_PER_SECOND;
}

/* The tick that holds sample frame `sample` at rate. */
static guint64 tick_of_frame(guint64 sample, gint rate)
{
    guint64 tick = gst_util_uint64_scale(sample, TAMZEL_TICKS_PER_SECOND, (guint64)rate);
    while (frames_before_tick(tick + 1, rate) <= sample)
        ++tick;
    while (tick > 0 && frames_before_tick(tick, rate) > sample)
        --tick;
    return tick;
}

/* What the source pad can push in a sound (a tamzel_sound_model), in `channels` channels. */
static GstCaps* offered_caps(gint sound, gint channels)
{
    GstCaps* caps = gst_caps_from_string(sound == TAMZEL_SOUND_EXACT
                                             ? "audio/x-raw, format = (string) U8, rate = (int) 44100, "
                                               "layout = (string) interleaved"
                                             : "audio/x-raw, format = (string) " TAMZEL_AMIGA_FORMATS
                                               ", rate = (int) [ 8000, 192000 ], layout = (string) interleaved");
    gst_caps_set_simple(caps, "channels", G_TYPE_INT, channels, NULL);
    return caps;
}

/* The caps to push: what downstream takes of what the sound offers, fixed
 * with S16LE at 48000 Hz where downstream leaves the choice open. NULL when
 * it takes none of it. */
static GstCaps* negotiate(GstTamzelDec* self, gint sound, gint channels)
{
    GstCaps* offered = offered_caps(sound, channels);
    GstCaps* caps = gst_pad_peer_query_caps(self->srcpad, offered);
    GstStructure* s;
    gst_caps_unref(offered);
    if (!caps || gst_caps_is_empty(caps)) {
        if (caps)
            gst_caps_unref(caps);
        return NULL;
    }
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    s = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(s, "rate", TAMZEL_AMIGA_DEFAULT_RATE);
    gst_structure_fixate_field_string(s, "format", TAMZEL_DEFAULT_FORMAT);
    return gst_caps_fixate(caps);
}

static GstClockTime time_of_ticks(guint64 ticks)
{
    return gst_util_uint64_scale_int(ticks, GST_SECOND, TAMZEL_TICKS_PER_SECOND);
}

/* Releases the song. The source task must not be running. */
static void release_song(GstTamzelDec* self)
{
    tamzel_renderer_free(self->renderer);
    self->renderer = NULL;
    tamzel_module_free(self->module);
    self->module = NULL;
    g_free(self->scratch);
    self->scratch = NULL;
    GST_OBJECT_LOCK(self);
    self->loaded = FALSE;
    self->duration = GST_CLOCK_TIME_NONE;
    self->position = 0;
    GST_OBJECT_UNLOCK(self);
}

/* Module text is 8-bit; each byte is taken as the Latin-1 character of its value. */
static gchar* latin1_to_utf8(const char* text)
{
    gchar* utf8 = g_convert(text, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
    return utf8 ? utf8 : g_strdup("");
}

static void push_tags(GstTamzelDec* self)
{
    GstTagList* tags = gst_tag_list_new_empty();
    gchar* title = latin1_to_utf8(tamzel_module_name(self->module));
    gchar* codec = g_strdup_printf("Velmor module %s", tamzel_format_name(tamzel_module_format(self->module)));
    if (title[0] != '\0')
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec, GST_TAG_CONTAINER_FORMAT,
                     "Velmor module", NULL);
    g_free(title);
    g_free(codec);
    gst_pad_push_event(self->srcpad, gst_event_new_tag(tags));
}

static void src_loop(gpointer data);

/* The whole file is in: load it, announce the stream and start rendering.
 * FALSE when the file is refused (its error posted) or the task cannot
 * start. The sink pad's streaming thread. */
static gboolean start_song(GstTamzelDec* self)
{
    const gsize size = gst_adapter_available(self->adapter);
    const guint8* bytes = size ? gst_adapter_map(self->adapter, size) : NULL;
    tamzel_module* module = NULL;
    tamzel_renderer* renderer = NULL;
    tamzel_error error = tamzel_load_memory(bytes, size, &module);
    gboolean mono;
    guint loops;
    tamzel_sound sound;
    GstAudioInfo info;
    GstCaps* caps;

    if (bytes)
        gst_adapter_unmap(self->adapter);
    gst_adapter_clear(self->adapter);
    if (error != TAMZEL_OK) {
        if (error == TAMZEL_ERROR_NOT_A_MODULE || error == TAMZEL_ERROR_EMPTY_FILE)
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("%s", tamzel_error_text(error)),
                              ("%" G_GSIZE_FORMAT " bytes from upstream", size));
        else
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", tamzel_error_text(error)),
                              ("%" G_GSIZE_FORMAT " bytes from upstream", size));
        return FALSE;
    }

    tamzel_sound_init(&sound);
    GST_OBJECT_LOCK(self);
    mono = self->mono;
    loops = self->loops;
    sound.model = (uint32_t)self->sound;
    sound.led = self->led ? 1 : 0;
    sound.separation = self->separation;
    sound.clock = (uint32_t)self->clock;
    GST_OBJECT_UNLOCK(self);
    /* One channel mixes the four voices alike: the separation has no say there. */
    if (mono)
        sound.separation = 100;
    if (sound.model == TAMZEL_SOUND_EXACT) {
        /* The exact mode has no LED filter, separation or clock to choose. */
        sound.led = 0;
        sound.separation = 100;
        sound.clock = TAMZEL_CLOCK_PAL;
    }

    caps = negotiate(self, (gint)sound.model, mono ? 1 : 2);
    if (!caps || !gst_audio_info_from_caps(&info, caps)) {
        if (caps)
            gst_caps_unref(caps);
        tamzel_module_free(module);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes none of the formats this sound offers"),
                          ("sound %d, %d channels", (int)sound.model, mono ? 1 : 2));
        return FALSE;
    }
    if (sound.model != TAMZEL_SOUND_EXACT) {
        sound.rate = (uint32_t)GST_AUDIO_INFO_RATE(&info);
        sound.format = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE   ? TAMZEL_SAMPLE_F32
                       : GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_S24LE ? TAMZEL_SAMPLE_S32
                                                                                 : TAMZEL_SAMPLE_S16;
    }
    error = tamzel_renderer_new_with_sound(module, mono ? 1 : 2, loops, &sound, &renderer);
    if (error != TAMZEL_OK) {
        gst_caps_unref(caps);
        tamzel_module_free(module);
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", tamzel_error_text(error)), (NULL));
        return FALSE;
    }

    GST_PAD_STREAM_LOCK(self->srcpad);
    self->module = module;
    self->renderer = renderer;
    self->channels = mono ? 1 : 2;
    self->amiga = sound.model != TAMZEL_SOUND_EXACT;
    self->rate = GST_AUDIO_INFO_RATE(&info);
    self->pack24 = sound.format == TAMZEL_SAMPLE_S32;
    self->out_frame_bytes = (gsize)GST_AUDIO_INFO_BPF(&info);
    self->frame_bytes = self->pack24 ? 4 * (gsize)self->channels : self->out_frame_bytes;
    g_free(self->scratch);
    self->scratch = g_malloc(((gsize)self->rate / TAMZEL_TICKS_PER_SECOND + 1) * self->frame_bytes);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->need_segment = TRUE;
    self->discont = TRUE;
    self->seqnum = 0;
    GST_PAD_STREAM_UNLOCK(self->srcpad);

    GST_OBJECT_LOCK(self);
    self->loaded = TRUE;
    self->duration = loops == 0 ? GST_CLOCK_TIME_NONE : time_of_ticks(tamzel_module_ticks_for_passes(module, loops));
    self->position = 0;
    GST_OBJECT_UNLOCK(self);
    GST_INFO_OBJECT(self, "\"%s\" (%s), %u steps, %" GST_TIME_FORMAT, tamzel_module_name(module),
                    tamzel_format_name(tamzel_module_format(module)), tamzel_module_steps(module),
                    GST_TIME_ARGS(self->duration));

    GST_INFO_OBJECT(self, "pushing %" GST_PTR_FORMAT, (gpointer)caps);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    push_tags(self);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
    return gst_pad_start_task(self->srcpad, src_loop, self, NULL);
}

/* After a refusal's error: no song will come, so downstream ends its stream
 * (a sink waiting to preroll completes on it, and the pipeline's end of
 * stream reaches the application even if it missed the error). */
static gboolean end_refused(GstTamzelDec* self, GstEvent* eos)
{
    self->refused = TRUE;
    return gst_pad_push_event(self->srcpad, eos ? eos : gst_event_new_eos());
}

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(parent);
    (void)pad;
    if (self->module || self->refused) {
        /* Nothing after the file's end belongs to the song, or to a refused file. */
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_adapter_push(self->adapter, buffer);
    /* The header decides first: a stream without a tag is refused after its
     * first 512 bytes, however much more upstream has. */
    if (!self->probed && gst_adapter_available(self->adapter) >= TAMZEL_PROBE_SIZE) {
        const guint8* header = gst_adapter_map(self->adapter, TAMZEL_PROBE_SIZE);
        const tamzel_format format = tamzel_probe(header, TAMZEL_PROBE_SIZE);
        const gboolean tagged = format != TAMZEL_FORMAT_NONE;
        gst_adapter_unmap(self->adapter);
        self->packed = format == TAMZEL_FORMAT_PACKED;
        if (!tagged) {
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("%s", tamzel_error_text(TAMZEL_ERROR_NOT_A_MODULE)),
                              ("no version tag in the first %d bytes from upstream", TAMZEL_PROBE_SIZE));
            gst_adapter_clear(self->adapter);
            end_refused(self, NULL);
            /* Upstream just stops: the error above is the only one. */
            return GST_FLOW_EOS;
        }
        self->probed = TRUE;
    }
    if (self->packed) {
        if (gst_adapter_available(self->adapter) > TAMZEL_MAX_PACKED_SIZE) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", tamzel_error_text(TAMZEL_ERROR_ILLEGAL_SIZE)),
                              ("packed input larger than %" G_GUINT64_FORMAT " bytes", TAMZEL_MAX_PACKED_SIZE));
            gst_adapter_clear(self->adapter);
            end_refused(self, NULL);
            return GST_FLOW_EOS;
        }
        return GST_FLOW_OK;
    }
    if (gst_adapter_available(self->adapter) >= TAMZEL_MAX_MODULE_SIZE) {
        /* All a module can hold is here; the rest is never played. */
        GST_DEBUG_OBJECT(self, "stopped collecting at %u bytes", TAMZEL_MAX_MODULE_SIZE);
        if (!start_song(self)) {
            end_refused(self, NULL);
            return GST_FLOW_ERROR;
        }
        return GST_FLOW_EOS;
    }
    return GST_FLOW_OK;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        /* A second end of stream (upstream sent more after the first) changes nothing. */
        if (self->module || self->refused) {
            gst_event_unref(event);
            return TRUE;
        }
        if (start_song(self)) {
            gst_event_unref(event);
            return TRUE;
        }
        return end_refused(self, event);
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
        /* Bytes in, audio out: the source pad announces its own. */
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
        if (self->module) {
            /* Upstream's flushes do not reach a song that plays from memory. */
            gst_event_unref(event);
            return TRUE;
        }
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            /* Upstream starts the file again; downstream's flush forgets the end we sent. */
            gst_adapter_clear(self->adapter);
            self->probed = FALSE;
            self->packed = FALSE;
            self->refused = FALSE;
        }
        return gst_pad_event_default(pad, parent, event);
    default: return gst_pad_event_default(pad, parent, event);
    }
}

static void push_end(GstTamzelDec* self)
{
    if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const gint64 stop = (gint64)self->segment.position;
        GstMessage* done = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
        GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
        if (self->seqnum) {
            gst_message_set_seqnum(done, self->seqnum);
            gst_event_set_seqnum(event, self->seqnum);
        }
        gst_element_post_message(GST_ELEMENT(self), done);
        gst_pad_push_event(self->srcpad, event);
    } else {
        GstEvent* eos = gst_event_new_eos();
        if (self->seqnum)
            gst_event_set_seqnum(eos, self->seqnum);
        gst_pad_push_event(self->srcpad, eos);
    }
}

/* The library's 32-bit samples, left-justified 24 bits in the machine's
 * order, as packed little-endian 3-byte ones. */
static void pack_24(const guint8* in, gsize samples, guint8* out)
{
    gsize i;
    for (i = 0; i < samples; ++i) {
        gint32 v;
        memcpy(&v, in + 4 * i, 4);
        out[3 * i] = (guint8)((guint32)v >> 8);
        out[3 * i + 1] = (guint8)((guint32)v >> 16);
        out[3 * i + 2] = (guint8)((guint32)v >> 24);
    }
}

/* Up to size bytes of the song into out, as they are pushed: the library's
 * own, or packed into 3-byte samples. The bytes written. */
static gsize render_out(GstTamzelDec* self, guint8* out, gsize size)
{
    gsize frames = size / self->out_frame_bytes, got;
    if (!self->pack24)
        return tamzel_render(self->renderer, out, size);
    got = tamzel_render(self->renderer, self->scratch, frames * self->frame_bytes);
    pack_24(self->scratch, got / 4, out);
    return got / 4 * 3;
}

/* One tick of audio per buffer: 20 ms, with the timestamps of its sample
 * frames counted from the start of the song. The source pad's task. */
static void src_loop(gpointer data)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(data);
    gsize size;
    tamzel_position before, after;
    GstBuffer* buffer;
    GstMapInfo map;
    gsize written;
    GstFlowReturn ret;

    if (self->need_segment) {
        GstEvent* segment = gst_event_new_segment(&self->segment);
        if (self->seqnum)
            gst_event_set_seqnum(segment, self->seqnum);
        gst_pad_push_event(self->srcpad, segment);
        self->need_segment = FALSE;
    }

    tamzel_renderer_position(self->renderer, &before);
    if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) && time_of_samples(self, before.samples) >= self->segment.stop)
        goto end;
    /* The rest of the tick the next byte comes from. */
    size = (gsize)(frames_before_tick(before.tick + 1, self->rate) - before.samples) * self->out_frame_bytes;
    buffer = gst_buffer_new_allocate(NULL, size, NULL);
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", tamzel_error_text(TAMZEL_ERROR_NO_MEMORY)), (NULL));
        if (buffer)
            gst_buffer_unref(buffer);
        goto end;
    }
    written = render_out(self, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    if (written == 0) {
        gst_buffer_unref(buffer);
        goto end;
    }
    gst_buffer_set_size(buffer, (gssize)written);
    tamzel_renderer_position(self->renderer, &after);
    GST_BUFFER_PTS(buffer) = time_of_samples(self, before.samples);
    GST_BUFFER_DURATION(buffer) = time_of_samples(self, after.samples) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = before.samples;
    GST_BUFFER_OFFSET_END(buffer) = after.samples;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    self->segment.position = time_of_samples(self, after.samples);
    GST_OBJECT_LOCK(self);
    self->position = self->segment.position;
    GST_OBJECT_UNLOCK(self);

    ret = gst_pad_push(self->srcpad, buffer);
    if (ret != GST_FLOW_OK)
        goto pause;
    return;

end:
    push_end(self);
    gst_pad_pause_task(self->srcpad);
    return;

pause:
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(self->srcpad);
    if (ret == GST_FLOW_EOS) {
        push_end(self);
    } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, ret);
        push_end(self);
    }
}

/* Moves the renderer to time: to its exact sample frame for an accurate seek,
 * else to the start of the tick (20 ms) holding it, a key unit of this
 * stream. Every tick is a place the renderer lands on exactly and at once. */
static tamzel_error seek_renderer(GstTamzelDec* self, GstClockTime time, gboolean accurate)
{
    const guint64 sample = gst_util_uint64_scale(time, (guint64)self->rate, GST_SECOND);
    const guint64 tick = tick_of_frame(sample, self->rate);
    const tamzel_error error = tamzel_renderer_seek_tick(self->renderer, tick);
    if (error == TAMZEL_OK && accurate)
        tamzel_render(self->renderer, self->scratch,
                      (size_t)(sample - frames_before_tick(tick, self->rate)) * self->frame_bytes);
    return error;
}

/* A seek in time: stop the task, move the renderer to the time asked for, and
 * announce a segment from there. Only forward seeks at the normal rate: the
 * element has no way to play faster, slower or backwards. */
static gboolean handle_seek(GstTamzelDec* self, GstEvent* event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gboolean flush, update;
    const guint32 seqnum = gst_event_get_seqnum(event);
    GstSegment segment;
    tamzel_error error = TAMZEL_OK;

    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate != 1.0) {
        GST_DEBUG_OBJECT(self, "only seeks in time at rate 1.0");
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    if (!self->loaded) {
        GST_OBJECT_UNLOCK(self);
        GST_DEBUG_OBJECT(self, "no song to seek in yet");
        return FALSE;
    }
    GST_OBJECT_UNLOCK(self);

    flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(self->srcpad, flush_start);
    } else {
        gst_pad_pause_task(self->srcpad);
    }
    GST_PAD_STREAM_LOCK(self->srcpad);

    segment = self->segment;
    gst_segment_do_seek(&segment, rate, format, flags, start_type, (guint64)start, stop_type, (guint64)stop, &update);
    if (start_type != GST_SEEK_TYPE_NONE) {
        error = seek_renderer(self, segment.position, (flags & GST_SEEK_FLAG_ACCURATE) != 0);
        if (error == TAMZEL_OK) {
            tamzel_position landed;
            tamzel_renderer_position(self->renderer, &landed);
            segment.start = segment.position = segment.time = time_of_samples(self, landed.samples);
            GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT " lands in step %u at %" GST_TIME_FORMAT,
                             GST_TIME_ARGS((GstClockTime)start), landed.step, GST_TIME_ARGS(segment.start));
        }
    }
    if (error == TAMZEL_OK) {
        self->segment = segment;
        self->need_segment = TRUE;
        self->discont = TRUE;
        self->seqnum = seqnum;
        GST_OBJECT_LOCK(self);
        self->position = segment.position;
        GST_OBJECT_UNLOCK(self);
    } else {
        GST_WARNING_OBJECT(self, "seek failed: %s", tamzel_error_text(error));
        if (flush) {
            /* The renderer stands where it stood, but the flush has dropped
             * the segment downstream, and reset its running time: the song
             * goes on from there under a new one. */
            tamzel_position here;
            tamzel_renderer_position(self->renderer, &here);
            self->segment.base = 0;
            self->segment.start = self->segment.position = self->segment.time = time_of_samples(self, here.samples);
            self->need_segment = TRUE;
            self->discont = TRUE;
        }
    }

    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(self->srcpad, flush_stop);
    }
    if (error == TAMZEL_OK && (flags & GST_SEEK_FLAG_SEGMENT)) {
        GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)segment.start);
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT(self), message);
    }
    gst_pad_start_task(self->srcpad, src_loop, self, NULL);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return error == TAMZEL_OK;
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(parent);
    gboolean handled;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEEK:
        handled = handle_seek(self, event);
        gst_event_unref(event);
        return handled;
    default: return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(parent);
    GstFormat format;
    gboolean loaded;
    GstClockTime duration, position;

    GST_OBJECT_LOCK(self);
    loaded = self->loaded;
    duration = self->duration;
    position = self->position;
    GST_OBJECT_UNLOCK(self);

    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
        gst_query_parse_duration(query, &format, NULL);
        if (format != GST_FORMAT_TIME || !loaded || !GST_CLOCK_TIME_IS_VALID(duration))
            return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)duration);
        return TRUE;
    case GST_QUERY_POSITION:
        gst_query_parse_position(query, &format, NULL);
        if (format != GST_FORMAT_TIME || !loaded)
            return FALSE;
        gst_query_set_position(query, GST_FORMAT_TIME, (gint64)position);
        return TRUE;
    case GST_QUERY_CAPS: {
        /* Before a song's caps are pushed, what the properties' sound offers. */
        GstCaps *current = gst_pad_get_current_caps(pad), *filter, *caps;
        gint sound, channels;
        GST_OBJECT_LOCK(self);
        sound = self->sound;
        channels = self->mono ? 1 : 2;
        GST_OBJECT_UNLOCK(self);
        caps = current ? current : offered_caps(sound, channels);
        gst_query_parse_caps(query, &filter);
        if (filter) {
            GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
            gst_caps_unref(caps);
            caps = both;
        }
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    case GST_QUERY_SEEKING:
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        if (format != GST_FORMAT_TIME)
            return FALSE;
        gst_query_set_seeking(query, GST_FORMAT_TIME, loaded, 0,
                              GST_CLOCK_TIME_IS_VALID(duration) ? (gint64)duration : -1);
        return TRUE;
    default: return gst_pad_query_default(pad, parent, query);
    }
}

static gboolean src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active)
{
    (void)parent;
    /* Deactivation flushes the pad first, so a push in the task returns at once. */
    if (mode == GST_PAD_MODE_PUSH && !active)
        return gst_pad_stop_task(pad);
    return TRUE;
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(element);
    GstStateChangeReturn ret;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        gst_adapter_clear(self->adapter);
        self->probed = FALSE;
        self->packed = FALSE;
        self->refused = FALSE;
        gst_segment_init(&self->segment, GST_FORMAT_TIME);
    }
    ret = GST_ELEMENT_CLASS(gst_tamzel_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        /* The pads are inactive and the task has ended. */
        release_song(self);
        gst_adapter_clear(self->adapter);
    }
    return ret;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MONO: self->mono = g_value_get_boolean(value); break;
    case PROP_LOOPS: self->loops = g_value_get_uint(value); break;
    case PROP_SOUND: self->sound = g_value_get_enum(value); break;
    case PROP_LED: self->led = g_value_get_boolean(value); break;
    case PROP_SEPARATION: self->separation = g_value_get_uint(value); break;
    case PROP_CLOCK: self->clock = g_value_get_enum(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MONO: g_value_set_boolean(value, self->mono); break;
    case PROP_LOOPS: g_value_set_uint(value, self->loops); break;
    case PROP_SOUND: g_value_set_enum(value, self->sound); break;
    case PROP_LED: g_value_set_boolean(value, self->led); break;
    case PROP_SEPARATION: g_value_set_uint(value, self->separation); break;
    case PROP_CLOCK: g_value_set_enum(value, self->clock); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject* object)
{
    GstTamzelDec* self = GST_TAMZEL_DEC(object);
    release_song(self);
    g_object_unref(self->adapter);
    G_OBJECT_CLASS(gst_tamzel_dec_parent_class)->finalize(object);
}

static void gst_tamzel_dec_class_init(GstTamzelDecClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(tamzel_dec_debug, "tamzeldec", 0, "Velmor module decoder");
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    g_object_class_install_property(
        object_class, PROP_MONO,
        g_param_spec_boolean("mono", "Mono", "One channel instead of two; read when a file has been collected", FALSE,
                             G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        object_class, PROP_LOOPS,
        g_param_spec_uint("loops", "Loops",
                          "Passes of the song before the end of stream, 0 for endless; read when a file has been "
                          "collected",
                          0, G_MAXUINT32, 1, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        object_class, PROP_SOUND,
        g_param_spec_enum("sound", "Sound",
                          "exact (the 8-bit mixer, U8 at 44100 Hz), or the Amiga's own sound: a500 or a1200 "
                          "(S16LE, S24LE or F32LE at 8000 to 192000 Hz, as downstream asks); read when a file "
                          "has been collected",
                          gst_tamzel_dec_sound_get_type(), TAMZEL_SOUND_EXACT,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        object_class, PROP_LED,
        g_param_spec_boolean("led", "LED filter",
                             "The Amiga's LED low-pass on (an Amiga model only); read when a file has been collected",
                             FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        object_class, PROP_SEPARATION,
        g_param_spec_uint("separation", "Stereo separation",
                          "0 (both sides alike) to 100 (the Amiga's hard panning), in stereo in an Amiga model; "
                          "read when a file has been collected",
                          0, 100, 100, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        object_class, PROP_CLOCK,
        g_param_spec_enum("clock", "Clock",
                          "The sound chip's clock, pal or ntsc (an Amiga model only); read when a file has been "
                          "collected",
                          gst_tamzel_dec_clock_get_type(), TAMZEL_CLOCK_PAL,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "Velmor module decoder", "Codec/Decoder/Audio",
                                          "Plays Velmor modules (four-voice Amiga music) as raw audio",
                                          "The Tamzel developers");
    element_class->change_state = change_state;
}

static void gst_tamzel_dec_init(GstTamzelDec* self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, src_event);
    gst_pad_set_query_function(self->srcpad, src_query);
    gst_pad_set_activatemode_function(self->srcpad, src_activate_mode);
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->adapter = gst_adapter_new();
    self->mono = FALSE;
    self->loops = 1;
    self->sound = TAMZEL_SOUND_EXACT;
    self->led = FALSE;
    self->separation = 100;
    self->clock = TAMZEL_CLOCK_PAL;
    self->rate = TAMZEL_SAMPLE_RATE;
    self->channels = 2;
    self->out_frame_bytes = self->frame_bytes = 2;
    self->duration = GST_CLOCK_TIME_NONE;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
}
