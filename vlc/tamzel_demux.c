/* VLC demux module "tamzel": Velmor modules as raw 44100 Hz unsigned 8-bit
 * stereo through libtamzel's C API, with title, length and seeks to the
 * nearest sample. VLC calls Open, Demux, Control and Close on its input
 * thread, one at a time; the module and renderer belong to that demuxer. */
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif
#define MODULE_STRING "tamzel"

#include <stdlib.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_charset.h>
#include <vlc_demux.h>
#include <vlc_dialog.h>
#include <vlc_meta.h>

#include <tamzel/tamzel.h>

#include "players/player.h"

/* Texts stay untranslated: the module ships no message catalogue. */
#ifndef N_
#define N_(text) (text)
#endif
#ifndef _
#define _(text) (text)
#endif

#define CHANNELS 2
/* Four ticks a block: 80 ms at most, 16-bit at the highest rate. */
#define BLOCK_BYTES (4 * (TAMZEL_AMIGA_MAX_RATE / TAMZEL_TICKS_PER_SECOND) * CHANNELS * 2)
/* Packed input may unpack to at most 64 MiB a module; a packed file is
 * smaller than what it holds. */
#define LARGEST_FILE (64u << 20)

static const char* const sound_values[] = {"exact", "a500", "a1200"};
static const char* const sound_texts[] = {N_("Exact (8-bit, 44100 Hz)"), N_("Amiga 500"), N_("Amiga 1200")};
static const char* const clock_values[] = {"pal", "ntsc"};
static const char* const clock_texts[] = {N_("PAL"), N_("NTSC")};

static int Open(vlc_object_t*);
static void Close(vlc_object_t*);

vlc_module_begin()
    set_shortname("Tamzel")
    set_description(N_("Velmor modules (Tamzel)"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    set_capability("demux", 10)
    set_callbacks(Open, Close)
    add_shortcut("tamzel")
    add_integer_with_range("tamzel-loops", 1, 1, 100, N_("Loops"),
                           N_("How many times the song plays before the file ends."), false)
    add_string("tamzel-sound", "exact", N_("Sound"),
               N_("exact (the 8-bit mixer at 44100 Hz), a500 or a1200 (the Amiga's sound chip "
                  "and that machine's output filters)."), false)
        change_string_list(sound_values, sound_texts)
    add_bool("tamzel-led", false, N_("LED filter"), N_("The Amiga's LED filter on (an Amiga model only)."), false)
    add_integer_with_range("tamzel-separation", 100, 0, 100, N_("Stereo separation"),
                           N_("0 (mono on both sides) to 100 (the Amiga's hard panning); an Amiga model only."),
                           false)
    add_string("tamzel-clock", "pal", N_("Clock"), N_("pal or ntsc: the sound chip's clock (an Amiga model only)."),
               false)
        change_string_list(clock_values, clock_texts)
    add_integer_with_range("tamzel-rate", TAMZEL_AMIGA_DEFAULT_RATE, TAMZEL_AMIGA_MIN_RATE, TAMZEL_AMIGA_MAX_RATE,
                           N_("Output rate"), N_("8000 to 192000 Hz (an Amiga model only)."), false)
vlc_module_end()

/* VLC 3 declares the demuxer's private type by this name. */
struct demux_sys_t {
    tamzel_module* module;
    tamzel_player player;
    es_out_id_t* es;
    uint64_t rate;       /* sample frames a second */
    bool discontinuity;  /* the next block follows a seek */
    char* title;         /* UTF-8 */
    unsigned char scratch[BLOCK_BYTES];
};
typedef struct demux_sys_t demux_sys;

/* The whole stream, which the shared loader then reads: bare, compressed or
 * crunched. NULL with *error set when it cannot be read. */
static unsigned char* read_all(demux_t* demux, size_t* size, tamzel_error* error)
{
    size_t capacity = 1 << 20, used = 0;
    unsigned char* bytes = malloc(capacity);
    if (bytes == NULL) {
        *error = TAMZEL_ERROR_NO_MEMORY;
        return NULL;
    }
    for (;;) {
        if (used == capacity) {
            if (capacity >= LARGEST_FILE) {
                free(bytes);
                *error = TAMZEL_ERROR_ILLEGAL_SIZE;
                return NULL;
            }
            unsigned char* grown = realloc(bytes, capacity * 2);
            if (grown == NULL) {
                free(bytes);
                *error = TAMZEL_ERROR_NO_MEMORY;
                return NULL;
            }
            bytes = grown;
            capacity *= 2;
        }
        ssize_t n = vlc_stream_Read(demux->s, bytes + used, capacity - used);
        if (n < 0) {
            free(bytes);
            *error = TAMZEL_ERROR_INCOMPLETE_READ;
            return NULL;
        }
        if (n == 0) break;
        used += (size_t)n;
    }
    *size = used;
    return bytes;
}

static int64_t frame_time(const demux_sys* sys, uint64_t frame)
{
    return tamzel_time_of_frame(frame, CLOCK_FREQ, sys->rate);
}

static int seek_to_frame(demux_t* demux, uint64_t frame)
{
    demux_sys* sys = demux->p_sys;
    tamzel_error error = tamzel_player_seek(&sys->player, frame, sys->scratch, sizeof sys->scratch);
    if (error != TAMZEL_OK) {
        msg_Err(demux, "seek: %s", tamzel_error_text(error));
        return VLC_EGENERIC;
    }
    sys->discontinuity = true;
    return VLC_SUCCESS;
}

static int Demux(demux_t* demux)
{
    demux_sys* sys = demux->p_sys;
    size_t size = (size_t)(sys->rate / TAMZEL_TICKS_PER_SECOND * 4) * sys->player.frame_bytes;
    block_t* block = block_Alloc(size);
    if (block == NULL) return VLC_DEMUXER_EGENERIC;
    uint64_t frame = tamzel_player_frame(&sys->player);
    size_t n = tamzel_player_render(&sys->player, block->p_buffer, size);
    if (n == 0) {
        block_Release(block);
        return VLC_DEMUXER_EOF;
    }
    uint64_t frames = n / sys->player.frame_bytes;
    block->i_buffer = n;
    block->i_dts = block->i_pts = VLC_TS_0 + frame_time(sys, frame);
    block->i_length = frame_time(sys, frame + frames) - frame_time(sys, frame);
    if (sys->discontinuity) block->i_flags |= BLOCK_FLAG_DISCONTINUITY;
    sys->discontinuity = false;
    es_out_SetPCR(demux->out, block->i_pts);
    es_out_Send(demux->out, sys->es, block);
    return VLC_DEMUXER_SUCCESS;
}

static int Control(demux_t* demux, int query, va_list args)
{
    demux_sys* sys = demux->p_sys;
    switch (query) {
    case DEMUX_CAN_SEEK:
        *va_arg(args, bool*) = true;
        return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
        *va_arg(args, int64_t*) = frame_time(sys, sys->player.end_frame);
        return VLC_SUCCESS;
    case DEMUX_GET_TIME:
        *va_arg(args, int64_t*) = frame_time(sys, tamzel_player_frame(&sys->player));
        return VLC_SUCCESS;
    case DEMUX_SET_TIME:
        return seek_to_frame(demux, tamzel_frame_at(va_arg(args, int64_t), CLOCK_FREQ, sys->rate));
    case DEMUX_GET_POSITION:
        *va_arg(args, double*) = sys->player.end_frame
            ? (double)tamzel_player_frame(&sys->player) / (double)sys->player.end_frame : 0.0;
        return VLC_SUCCESS;
    case DEMUX_SET_POSITION: {
        double position = va_arg(args, double);
        if (!(position >= 0.0)) position = 0.0;
        if (position > 1.0) position = 1.0;
        return seek_to_frame(demux, (uint64_t)(position * (double)sys->player.end_frame + 0.5));
    }
    case DEMUX_GET_META: {
        vlc_meta_t* meta = va_arg(args, vlc_meta_t*);
        if (sys->title && sys->title[0]) vlc_meta_SetTitle(meta, sys->title);
        return VLC_SUCCESS;
    }
    case DEMUX_CAN_PAUSE:
    case DEMUX_SET_PAUSE_STATE:
    case DEMUX_CAN_CONTROL_PACE:
    case DEMUX_GET_PTS_DELAY:
        return vlc_stream_vaControl(demux->s, query, args);
    default:
        return VLC_EGENERIC;
    }
}

static void free_sys(demux_sys* sys)
{
    tamzel_player_close(&sys->player);
    tamzel_module_free(sys->module);
    free(sys->title);
    free(sys);
}

/* A file VLC was told to play as ours (--demux tamzel, or with the tag) that
 * does not load: the loader's words in VLC's log and error dialog. */
static int refuse(demux_t* demux, tamzel_error error)
{
    msg_Err(demux, "%s: %s", demux->psz_location, tamzel_error_text(error));
    vlc_dialog_display_error(demux, _("Tamzel"), "%s: %s", demux->psz_location, tamzel_error_text(error));
    return VLC_EGENERIC;
}

static int Open(vlc_object_t* object)
{
    demux_t* demux = (demux_t*)object;
    const uint8_t* head;
    ssize_t peeked = vlc_stream_Peek(demux->s, &head, TAMZEL_PROBE_SIZE);
    tamzel_format format = tamzel_probe(head, peeked > 0 ? (size_t)peeked : 0);
    bool forced = demux_IsForced(demux, "tamzel");
    /* The tag decides. Packed input is worth reading whole only when VLC was
     * told it is ours or its name says so; else every archive would be. */
    if (!forced && (format == TAMZEL_FORMAT_NONE ||
                    (format == TAMZEL_FORMAT_PACKED && !demux_IsPathExtension(demux, ".vlm"))))
        return VLC_EGENERIC;

    size_t size = 0;
    tamzel_error error = TAMZEL_OK;
    unsigned char* bytes = read_all(demux, &size, &error);
    if (bytes == NULL) return refuse(demux, error);
    tamzel_module* module;
    error = tamzel_load_memory(bytes, size, &module);
    free(bytes);
    if (error != TAMZEL_OK) return refuse(demux, error);

    demux_sys* sys = calloc(1, sizeof *sys);
    if (sys == NULL) {
        tamzel_module_free(module);
        return VLC_ENOMEM;
    }
    sys->module = module;
    tamzel_player_settings settings;
    settings.passes = (uint32_t)VLC_CLIP(var_InheritInteger(demux, "tamzel-loops"), 1, 100);
    settings.model = TAMZEL_SOUND_EXACT;
    char* model = var_InheritString(demux, "tamzel-sound");
    if (model && !strcmp(model, "a500")) settings.model = TAMZEL_SOUND_A500;
    else if (model && !strcmp(model, "a1200")) settings.model = TAMZEL_SOUND_A1200;
    else if (model && strcmp(model, "exact")) msg_Warn(demux, "unknown --tamzel-sound %s: exact", model);
    free(model);
    settings.led = var_InheritBool(demux, "tamzel-led") ? 1 : 0;
    settings.separation = (uint32_t)VLC_CLIP(var_InheritInteger(demux, "tamzel-separation"), 0, 100);
    char* clock = var_InheritString(demux, "tamzel-clock");
    settings.clock = clock && !strcmp(clock, "ntsc") ? TAMZEL_CLOCK_NTSC : TAMZEL_CLOCK_PAL;
    free(clock);
    settings.rate = (uint32_t)VLC_CLIP(var_InheritInteger(demux, "tamzel-rate"), TAMZEL_AMIGA_MIN_RATE,
                                       TAMZEL_AMIGA_MAX_RATE);
    error = tamzel_player_open(&sys->player, module, CHANNELS, &settings);
    if (error != TAMZEL_OK) {
        free_sys(sys);
        return refuse(demux, error);
    }
    sys->rate = sys->player.sound.rate;
    bool exact = sys->player.sound.model == TAMZEL_SOUND_EXACT;
    /* Module names are 8-bit Amiga text, ISO 8859-1. */
    sys->title = FromLatin1(tamzel_module_name(module));

    es_format_t fmt;
    vlc_fourcc_t codec = exact ? VLC_CODEC_U8 : VLC_CODEC_S16N;
    es_format_Init(&fmt, AUDIO_ES, codec);
    fmt.audio.i_format = codec;
    fmt.audio.i_rate = (unsigned)sys->rate;
    fmt.audio.i_channels = CHANNELS;
    fmt.audio.i_physical_channels = AOUT_CHANS_STEREO;
    fmt.audio.i_bitspersample = exact ? 8 : 16;
    fmt.audio.i_blockalign = (unsigned)sys->player.frame_bytes;
    fmt.i_bitrate = (unsigned)(sys->rate * sys->player.frame_bytes * 8);
    sys->es = es_out_Add(demux->out, &fmt);
    if (sys->es == NULL) {
        free_sys(sys);
        return VLC_EGENERIC;
    }
    demux->p_sys = sys;
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

static void Close(vlc_object_t* object)
{
    demux_t* demux = (demux_t*)object;
    demux_sys* sys = demux->p_sys;
    es_out_Del(demux->out, sys->es);
    free_sys(sys);
}
