/* libtamzel: Velmor modules (four-voice Amiga music) inside other programs.
 *
 * Probe a block of memory, load a module from memory or from a file, read what
 * it holds, and render it into your own buffers as 44100 Hz unsigned 8-bit
 * audio (128 is silence), mono or interleaved stereo with the left byte first.
 * The bytes are those of `tamzel-cli render --format raw`: the same replay
 * engine and mixer, 882 sample frames for each of the 50 ticks a second.
 * Or render the Amiga's own sound, in 16-bit, 32-bit or float samples at a
 * rate of your choice: see Sound below.
 *
 * Plain C99; no C++ type appears here.
 *
 * Threads. tamzel_probe, tamzel_error_text, tamzel_format_name, tamzel_version
 * and the two loaders may be called on any thread at any time. A module and
 * the renderers made for it form one unit: calls into one unit must not
 * overlap in time. Use a unit from one thread at a time, or guard it with a
 * lock of your own; it may move to another thread between calls. Separate
 * units share nothing and run in parallel freely: to render one song on two
 * threads at once, load it twice. No call sleeps or calls back into your
 * code, and none starts a thread or waits for one except an Amiga model's
 * renderer (see Sound): tamzel_renderer_new_with_sound starts a thread of
 * the library's own that builds its seek snapshots while you render, and
 * the calls that end that build (tamzel_renderer_free, a change of the voices
 * heard) wait for it to stop, a matter of microseconds.
 *
 * Memory. tamzel_render, tamzel_renderer_position and tamzel_renderer_waveforms
 * never allocate, lock or touch files: they are safe on a real-time audio
 * thread. Nor does any other call without an error result allocate (the
 * queries on a module, tamzel_module_ticks_for_passes included, the texts,
 * tamzel_probe, the frees, tamzel_sound_init, tamzel_renderer_sound), nor does
 * tamzel_renderer_set_voices. The loaders, tamzel_renderer_new,
 * tamzel_renderer_new_with_sound and the two seeks allocate and take time in
 * proportion to the part of the song they run through; call them elsewhere. These are the calls that can return
 * TAMZEL_ERROR_NO_MEMORY: when memory runs out they return it with nothing
 * handed out (*module or *renderer NULL) and, for the seeks, the renderer
 * where it was. No call lets a C++ exception out. (Archives and compressed
 * files are read through libarchive, which ends the process itself when some
 * of its own allocations fail; bare and crunched modules never reach it.)
 *
 * Ownership. The loaders copy what they read: your block may be freed as soon
 * as tamzel_load_memory returns. A module owns its copy and releases it in
 * tamzel_module_free. A renderer borrows its module: free every renderer of a
 * module before the module. Strings the library returns are static (error
 * texts, format names) or belong to their module and live as long as it. Every
 * tamzel_*_free accepts NULL.
 */
#ifndef TAMZEL_TAMZEL_H
#define TAMZEL_TAMZEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(TAMZEL_STATIC)
#if defined(TAMZEL_BUILDING)
#define TAMZEL_API __declspec(dllexport)
#else
#define TAMZEL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define TAMZEL_API __attribute__((visibility("default")))
#else
#define TAMZEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The output format, fixed for every module. */
#define TAMZEL_SAMPLE_RATE 44100
#define TAMZEL_TICKS_PER_SECOND 50
#define TAMZEL_SAMPLES_PER_TICK 882 /* sample frames; times the channels in bytes */
#define TAMZEL_INSTRUMENT_COUNT 15  /* numbered 1 to 15 */
#define TAMZEL_VOICE_COUNT 4        /* voice i plays on channel i */
#define TAMZEL_WAVEFORM_SIZE 32     /* bytes in a voice's synth waveform */
/* tamzel_probe needs no more than this many bytes from the start of a file. */
#define TAMZEL_PROBE_SIZE 512

/* The library's version, "1.1.0" (1.1 added the Amiga models: see Sound). */
TAMZEL_API const char* tamzel_version(void);

/* ---- Errors ---------------------------------------------------------------
 * The first seven are the loader's; their texts are the messages the Tamzel
 * player shows for them. */
typedef enum tamzel_error {
    TAMZEL_OK = 0,
    TAMZEL_ERROR_COULD_NOT_OPEN = 1,         /* "Could not open file" */
    TAMZEL_ERROR_EMPTY_FILE = 2,             /* "Empty file" */
    TAMZEL_ERROR_CANNOT_DETERMINE_SIZE = 3,  /* "Cannot determine filesize" */
    TAMZEL_ERROR_ILLEGAL_SIZE = 4,           /* "Illegal filesize" (4 GiB or more) */
    TAMZEL_ERROR_NO_MEMORY = 5,              /* "Could not allocate memory": see Memory above */
    TAMZEL_ERROR_INCOMPLETE_READ = 6,        /* "Failed to read the complete file" */
    TAMZEL_ERROR_NOT_A_MODULE = 7,           /* "No Velmor module" */
    TAMZEL_ERROR_INVALID_ARGUMENT = 8,       /* "Invalid argument" */
    TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE = 9,  /* "Step outside the sequence" */
    TAMZEL_ERROR_STEP_NEVER_REACHED = 10,    /* "The song never reaches this step" */
    TAMZEL_ERROR_NOT_SUPPORTED = 11          /* "Not possible in this sound model": see Sound (seeks) */
} tamzel_error;

/* The text for an error: "" for TAMZEL_OK, "Unknown error" for a value not
 * listed above. Never NULL; static. */
TAMZEL_API const char* tamzel_error_text(tamzel_error error);

/* ---- Probing ------------------------------------------------------------- */
typedef enum tamzel_format {
    TAMZEL_FORMAT_NONE = 0, /* not a module */
    TAMZEL_FORMAT_V3 = 1,   /* "V.3" */
    TAMZEL_FORMAT_V2 = 2,   /* "V.2" */
    TAMZEL_FORMAT_KVRN = 3, /* "KVRN", the oldest version */
    TAMZEL_FORMAT_PACKED = 4 /* a packer's or an archive's signature: see tamzel_probe */
} tamzel_format;

/* Whether size bytes from data are the start of a module, and of which
 * version: the version tag at byte 26 of a block of at least 512 bytes, for
 * bare module bytes. TAMZEL_FORMAT_PACKED when they start with the signature
 * of a form the loaders unpack (gzip, bzip2, xz, zstd; zip, lha, 7z, tar; an
 * Amiga packer such as PowerPacker): the loaders then unpack it, at most
 * 64 MiB per module, and probe what comes out again, so such input may
 * still turn out to hold no module. (The WebAssembly build reads bare
 * modules only and never answers TAMZEL_FORMAT_PACKED.) A bare file whose probe is a version
 * loads (memory permitting); one whose probe is TAMZEL_FORMAT_NONE fails
 * with TAMZEL_ERROR_NOT_A_MODULE (TAMZEL_ERROR_EMPTY_FILE when it is empty).
 * Reads at most TAMZEL_PROBE_SIZE bytes and copies nothing; data may be NULL
 * when size is 0. */
TAMZEL_API tamzel_format tamzel_probe(const void* data, size_t size);

/* "V.3", "V.2", "KVRN", "packed"; "" for TAMZEL_FORMAT_NONE and unknown values. */
TAMZEL_API const char* tamzel_format_name(tamzel_format format);

/* ---- Loading ------------------------------------------------------------- */
typedef struct tamzel_module tamzel_module;

/* Load from size bytes at data (copied), or from the file at path (read whole,
 * then closed). Compressed and crunched modules load as bare ones; an archive
 * loads its first module, and a path ARCHIVE/INNER the archive's entry INNER. On success *module is a new module for you to free; on
 * failure it is NULL and nothing stays allocated. A NULL module pointer, a
 * NULL path, or NULL data with a size other than 0 gives
 * TAMZEL_ERROR_INVALID_ARGUMENT. */
TAMZEL_API tamzel_error tamzel_load_memory(const void* data, size_t size, tamzel_module** module);
TAMZEL_API tamzel_error tamzel_load_file(const char* path, tamzel_module** module);
TAMZEL_API void tamzel_module_free(tamzel_module* module);

/* ---- What a module holds --------------------------------------------------
 * Every query reads only; a NULL module reads as an empty one. */

/* The name: up to 26 bytes of 8-bit text as stored (a zero byte ends it
 * earlier), NUL-terminated. */
TAMZEL_API const char* tamzel_module_name(const tamzel_module* module);
/* The version the file had; in memory every module is converted to V.3. */
TAMZEL_API tamzel_format tamzel_module_format(const tamzel_module* module);
/* Steps in the sequence, tracks stored, synth tables stored. */
TAMZEL_API uint32_t tamzel_module_steps(const tamzel_module* module);
TAMZEL_API uint32_t tamzel_module_tracks(const tamzel_module* module);
TAMZEL_API uint32_t tamzel_module_synth_tables(const tamzel_module* module);

/* One pass of the song: from the start until the sequence comes back to a
 * step it has already played from its first row. 0 for a module without
 * steps. Found when the module was loaded. */
TAMZEL_API uint64_t tamzel_module_duration_ticks(const tamzel_module* module);
TAMZEL_API double tamzel_module_duration_seconds(const tamzel_module* module);
/* Ticks up to the end of pass number passes (1 = the song once). Later passes
 * repeat the loop the song falls into and may be shorter than the first, when
 * the song jumps back to a step after the first. 0 for passes 0. Found when
 * the module was loaded, as the duration is: allocates nothing. */
TAMZEL_API uint64_t tamzel_module_ticks_for_passes(const tamzel_module* module, uint32_t passes);

typedef enum tamzel_instrument_kind {
    TAMZEL_INSTRUMENT_SAMPLE = 0, /* 8-bit sample data with a loop */
    TAMZEL_INSTRUMENT_SYNTH = 1   /* a 32-byte waveform shaped by five table units */
} tamzel_instrument_kind;

/* Lengths in bytes as the player uses them: the stored word counts doubled
 * (modulo 65536) for length, loop_length and wave_length; loop_start, the
 * curve lengths and the volumes as stored. */
typedef struct tamzel_sample_fields {
    char name[25]; /* up to 24 bytes as stored, NUL-terminated */
    uint16_t length;
    uint16_t loop_start;
    uint16_t loop_length;
    uint16_t volume;
} tamzel_sample_fields;

typedef struct tamzel_synth_fields {
    uint8_t wave_table;
    uint16_t wave_length;
    uint8_t adsr_control, adsr_table;
    uint16_t adsr_length;
    uint8_t adsr_speed;
    uint8_t lfo_control, lfo_table, lfo_depth;
    uint16_t lfo_length;
    uint8_t lfo_delay, lfo_speed;
    uint8_t eg_control, eg_table;
    uint16_t eg_length;
    uint8_t eg_delay, eg_speed;
    uint8_t fx_control, fx_speed, fx_delay;
    uint8_t mod_control, mod_table, mod_speed, mod_delay;
    uint8_t volume;
    uint16_t mod_length;
} tamzel_synth_fields;

/* Only the fields of the instrument's kind are set; the others read 0. */
typedef struct tamzel_instrument {
    int number; /* 1..15 */
    tamzel_instrument_kind kind;
    tamzel_sample_fields sample;
    tamzel_synth_fields synth;
} tamzel_instrument;

/* Instrument number 1..15 into *instrument. TAMZEL_ERROR_INVALID_ARGUMENT,
 * with *instrument untouched, for another number or a NULL pointer. */
TAMZEL_API tamzel_error tamzel_module_instrument(const tamzel_module* module, int number,
                                                 tamzel_instrument* instrument);

/* ---- Rendering ----------------------------------------------------------- */
typedef struct tamzel_renderer tamzel_renderer;

/* A renderer at the start of the song, for channels 1 (mono) or 2 (stereo),
 * that ends after passes passes of the song, or never for passes 0 (as the
 * player plays). Anything else than 1 or 2 channels, or a NULL pointer, gives
 * TAMZEL_ERROR_INVALID_ARGUMENT. */
TAMZEL_API tamzel_error tamzel_renderer_new(tamzel_module* module, int channels, uint32_t passes,
                                            tamzel_renderer** renderer);
TAMZEL_API void tamzel_renderer_free(tamzel_renderer* renderer);

/* Fills size bytes at buffer with the next bytes of the song and returns how
 * many it wrote: size, or fewer when the requested passes end within the
 * buffer; 0 once they have ended (or for size 0). Any size works: the rest of
 * a tick not asked for is kept for the next call, so a song rendered in
 * pieces of any sizes gives the same bytes as in one piece. */
TAMZEL_API size_t tamzel_render(tamzel_renderer* renderer, void* buffer, size_t size);

/* Where the next byte of tamzel_render lies. */
typedef struct tamzel_position {
    uint32_t step;    /* the step of the sequence being played */
    uint32_t row;     /* its row, 0..15 ("position" in the player) */
    uint64_t tick;    /* ticks since the start of the song */
    uint64_t samples; /* sample frames since the start of the song */
} tamzel_position;

/* Before the first row is read (the first speed - 1 ticks of a song) step and
 * row name the row about to be read. */
TAMZEL_API void tamzel_renderer_position(const tamzel_renderer* renderer, tamzel_position* position);

/* The four voices' synth waveforms as the tick the next byte of tamzel_render
 * comes from leaves them: the 32 bytes of voice v in waveforms[v], unsigned
 * with 128 as the centre line, the buffers a wave viewer draws. The synth
 * units reshape them on every tick; a voice keeps the waveform of its last
 * synth note while it plays samples, and reads 128 in every byte until its
 * first synth note. */
TAMZEL_API void tamzel_renderer_waveforms(const tamzel_renderer* renderer,
                                          uint8_t waveforms[TAMZEL_VOICE_COUNT][TAMZEL_WAVEFORM_SIZE]);

/* Moves to the tick on which the song first reads row 0 of step, and renders
 * on from there with all the state (sequencer, voices, mixer channels) that
 * playing up to it leaves: the bytes that follow are those a render from the
 * start gives from that tick on. The passes still count from the start of the
 * song. TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE for a step at or past the end of
 * the sequence, TAMZEL_ERROR_STEP_NEVER_REACHED for one that no pass enters;
 * after an error the renderer is as it was. */
TAMZEL_API tamzel_error tamzel_renderer_seek_step(tamzel_renderer* renderer, uint32_t step);

/* Moves to tick itself (counted from the start of the song, across passes),
 * wherever it lies in its step or row: the bytes that follow are exactly
 * those a render from the start gives from that tick on, and
 * tamzel_renderer_position reports that tick. A tick at or past the end of
 * the requested passes moves to their end. For the start of the step playing
 * at a tick, use tamzel_renderer_seek_step.
 *
 * Seeks keep snapshots of the render's state a few ticks apart, which
 * tamzel_renderer_new builds ahead (faster than tamzel_render, without the
 * mix: some 20 ms for a 5-minute song of four busy voices) as far as the song
 * must be followed to see its state come back, at most 43 minutes of it; a
 * seek anywhere within them takes well under a millisecond. Once the state
 * has come back (for most songs at the start of the loop, or a few loops on),
 * a tick in any later pass, however far (UINT64_MAX on an endless renderer),
 * costs no more than its match. A song whose state never comes back (a note
 * held across the loop, a pitch that drifts on every pass) is exact all the
 * same: a seek past the snapshots builds them on to it, in time that grows
 * with the distance, and at most 8192 are kept (under 5 MB), their spacing
 * doubling as the song goes on, so a seek within them costs that spacing at
 * most (32 ticks up to 87 minutes into the song, 64 up to 175...). An endless
 * renderer ends at tick UINT64_MAX, where the tick count stops. */
TAMZEL_API tamzel_error tamzel_renderer_seek_tick(tamzel_renderer* renderer, uint64_t tick);

/* ---- Sound: the exact mode or an Amiga model -------------------------------
 * A renderer made by tamzel_renderer_new plays the exact mode: the unsigned
 * 8-bit bytes at 44100 Hz described at the top. tamzel_renderer_new_with_sound
 * can choose instead the sound of an Amiga: the machine's sound chip playing
 * the same notes at its own clock, band-limited, through the output filters of
 * an Amiga 500 or an Amiga 1200, at any rate from 8000 to 192000 Hz, in
 * 16-bit or 32-bit integers or floats. The samples come from the same Amiga
 * renderer as every other Tamzel front end's in that model, 16-bit and float
 * alike; the 32-bit integers are its 24-bit samples shifted up by 8 bits. No
 * dither: the same choices always give the same samples.
 *
 * In an Amiga model:
 * - tamzel_render's size and result still count bytes, and a buffer may end
 *   anywhere, even inside a sample, as in the exact mode. The samples are
 *   int16_t, int32_t or float in the machine's own byte order, interleaved
 *   left first in stereo. int16_t and int32_t are full scale (INT16_MIN..
 *   INT16_MAX, INT32_MIN..INT32_MAX, clamped there; the 32-bit ones left-
 *   justified, their low 8 bits 0); float is 1.0 at full scale and is not
 *   clamped.
 * - A tick is still 1/50 s: rate / 50 sample frames, and at a rate that 50
 *   does not divide, ticks carry the fraction (tick t ends after
 *   (t + 1) * rate / 50 frames, rounded down), so a song lasts as long at
 *   every rate. tamzel_position.samples counts frames at the renderer's rate;
 *   TAMZEL_SAMPLE_RATE and TAMZEL_SAMPLES_PER_TICK are the exact mode's.
 * - The seeks land exactly as in the exact mode: the samples that follow are
 *   those of a render from the start. The machine's filters never come back
 *   to a state they were in, so no tick maps onto an earlier pass: the
 *   snapshots must follow the song up to every tick a seek lands on. So the
 *   renderer builds them ahead on a thread of its own from the moment it is
 *   made, one thread per renderer while it builds: the first two passes of
 *   the song (at most 43 minutes of it, at most the passes requested), in
 *   some 10 microseconds a tick at 48000 Hz (a third of a second for two
 *   passes of a busy five-minute song). That thread reads only the module and
 *   the snapshots; tamzel_render never waits for it. A seek within what is
 *   built takes well under a millisecond; one to a tick the build has not
 *   reached yet builds on to it itself (the thread waits meanwhile), no
 *   slower than the thread would. A seek past the build goes on the same
 *   way, keeping snapshots on the way, so a seek within what was reached so
 *   far is quick again. The memory for the snapshots (some 6 MB) is taken
 *   when the renderer is made, so the thread needs none; if no thread can be
 *   started, the renderer works all the same and the seeks build as they go.
 *   A tick more than a day (24 hours, 4320000 ticks) into the song gives
 *   TAMZEL_ERROR_NOT_SUPPORTED, the renderer as it was; past the end of the
 *   requested passes a seek lands at their end as in the exact mode. A change
 *   of the voices heard stops the build (the snapshots hold what the voices
 *   heard until then played) and makes the next seek start its snapshots
 *   again, on the seeking thread. tamzel_renderer_free stops the build and
 *   waits for the thread to end, within microseconds.
 * - tamzel_renderer_set_voices is heard from the next tick, as in the exact
 *   mode, except between two ticks: the tick none of whose bytes were handed
 *   out yet keeps the voices it had (it is rendered already), and the change
 *   is heard from the tick after it.
 * - tamzel_renderer_waveforms, tamzel_renderer_position and the passes are
 *   as in the exact mode.
 *
 * tamzel_sound is versioned by its size: set it with tamzel_sound_init, which
 * fills in the defaults and the size this header knows, then change what you
 * want. A library of a later version reads the fields of every earlier size. */
typedef enum tamzel_sound_model {
    TAMZEL_SOUND_EXACT = 0, /* the 8-bit mixer, byte for byte as tamzel_renderer_new */
    TAMZEL_SOUND_A500 = 1,  /* the chip and an Amiga 500's output: a low-pass at about 4.4 kHz */
    TAMZEL_SOUND_A1200 = 2  /* the chip and an Amiga 1200's output: a low-pass at about 34 kHz */
} tamzel_sound_model;

typedef enum tamzel_clock {
    TAMZEL_CLOCK_PAL = 0, /* 3546895 Hz, a European Amiga's */
    TAMZEL_CLOCK_NTSC = 1 /* 3579545 Hz, about 16 cents higher */
} tamzel_clock;

typedef enum tamzel_sample_format {
    TAMZEL_SAMPLE_DEFAULT = 0, /* the model's own: U8 in the exact mode, S16 in an Amiga model */
    TAMZEL_SAMPLE_U8 = 1,      /* unsigned 8-bit, 128 silence: the exact mode only */
    TAMZEL_SAMPLE_S16 = 2,     /* int16_t */
    TAMZEL_SAMPLE_S32 = 3,     /* int32_t, 24 bits of them used, left-justified */
    TAMZEL_SAMPLE_F32 = 4      /* float */
} tamzel_sample_format;

#define TAMZEL_AMIGA_MIN_RATE 8000
#define TAMZEL_AMIGA_MAX_RATE 192000
#define TAMZEL_AMIGA_DEFAULT_RATE 48000

/* The enums' fields are fixed-width integers, so the layout does not depend
 * on how a compiler sizes an enum. Defaults as tamzel_sound_init sets them. */
typedef struct tamzel_sound {
    uint32_t size;       /* sizeof(tamzel_sound) as the caller knows it */
    uint32_t model;      /* a tamzel_sound_model: TAMZEL_SOUND_EXACT */
    uint32_t led;        /* 0; non-zero: the "LED" low-pass at about 3.1 kHz as well */
    uint32_t separation; /* 100 (hard panning, the Amiga's) .. 0 (both sides alike) */
    uint32_t clock;      /* a tamzel_clock: TAMZEL_CLOCK_PAL */
    uint32_t rate;       /* 0: the model's own, 44100 exact, 48000 Amiga */
    uint32_t format;     /* a tamzel_sample_format: TAMZEL_SAMPLE_DEFAULT */
} tamzel_sound;

/* Fills *sound with the defaults given above and its size. NULL is ignored. */
TAMZEL_API void tamzel_sound_init(tamzel_sound* sound);

/* As tamzel_renderer_new, in the sound *sound chooses (NULL: the defaults).
 * The exact mode takes only its own choices: rate 44100 (or 0), format U8 (or
 * DEFAULT), led 0, separation 100 and clock PAL, and then renders exactly as
 * tamzel_renderer_new. An Amiga model takes a rate from TAMZEL_AMIGA_MIN_RATE
 * to TAMZEL_AMIGA_MAX_RATE (or 0), a format S16, S32, F32 (or DEFAULT), and a
 * separation up to 100, which must be 100 in mono (one channel mixes all four
 * voices alike). Anything else, an unknown model or clock, or a size other
 * than one this library knows, gives TAMZEL_ERROR_INVALID_ARGUMENT with
 * *renderer NULL. Allocates: TAMZEL_ERROR_NO_MEMORY as for tamzel_renderer_new. */
TAMZEL_API tamzel_error tamzel_renderer_new_with_sound(tamzel_module* module, int channels, uint32_t passes,
                                                       const tamzel_sound* sound, tamzel_renderer** renderer);

/* The sound a renderer renders in, its rate and format filled in (never 0 or
 * DEFAULT), into *sound, whose size must be set (tamzel_sound_init does):
 * the fields that size holds are written, the size is left as it was.
 * Allocates nothing. */
TAMZEL_API void tamzel_renderer_sound(const tamzel_renderer* renderer, tamzel_sound* sound);

/* Which voices are heard: bit k set, voice k + 1 plays (0x0F, the default:
 * all four). A voice not heard keeps running, so turning it on again brings it
 * in where it would be, and the others sound exactly as in the full mix (the
 * mix is not rescaled). Takes effect from the next tick: the tick whose bytes
 * tamzel_render has begun to hand out keeps the voices it had, one not begun
 * is rendered with the new ones. TAMZEL_ERROR_INVALID_ARGUMENT for bits above
 * 0x0F. Seeks keep the voices. */
TAMZEL_API tamzel_error tamzel_renderer_set_voices(tamzel_renderer* renderer, uint32_t voices);

#ifdef __cplusplus
}
#endif

#endif /* TAMZEL_TAMZEL_H */
