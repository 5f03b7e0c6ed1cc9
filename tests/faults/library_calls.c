/* library_calls CALL FILE: one C entry point of libtamzel, or the SDL device
 * plug-in's entry, under every allocation limit it can meet
 * (tests/support/allocation_limit.h): under a limit of k, the allocation
 * number k of the call (from 0) and every one after it fail. For each k below the number the call makes
 * without a limit, the call must give TAMZEL_ERROR_NO_MEMORY (the plug-in: no
 * device) and leave what it was given as it was; with enough, it succeeds. An
 * exception let out ends the program by a signal, which the test sees.
 *
 * CALL is load_file, load_memory (FILE a module, compressed, crunched or in an
 * archive), renderer_new, renderer_new_amiga, renderer_new_amiga_s32 (an
 * Amiga model's renderer), seek_tick, seek_step, seek_tick_amiga,
 * seek_step_amiga (the seeks on an Amiga model's renderer) (FILE a module),
 * sdl_device (FILE the plug-in), or quiet: the calls that have no error result,
 * and tamzel_renderer_set_voices, with no allocation allowed at all, which
 * must answer as without a limit, in the exact mode and an Amiga model.
 * Prints a line for each failed check; exits 0 when every check passed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tamzel/tamzel.h"
#include "tests/support/allocation_limit.h"

/* The call's own allocations, counted in its window. */
static long in_window;
static void limit(long granted) { allocation_limit(granted, 0); }
static void unlimit(void) { in_window = allocation_unlimit(); }

/* ---- Checks -------------------------------------------------------------- */

static int failures;
static const char* file;

static void fail(const char* call, long k, const char* what)
{
    fprintf(stderr, "%s %s, limit %ld: %s\n", call, file, k, what);
    ++failures;
}

static unsigned char* read_all(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    unsigned char* bytes = NULL;
    long length;
    if (!f)
        return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)length + 1);
        if (bytes && fread(bytes, 1, (size_t)length, f) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(f);
    return bytes;
}

/* One attempt of an allocating call under a limit (-1: none): its result. */
typedef tamzel_error (*Attempt)(long k);

/* Runs the attempt without a limit to count what it allocates, then under
 * every smaller limit; the attempt checks its own leftovers. */
static void sweep(const char* call, Attempt attempt)
{
    long needed, k;
    if (attempt(-1) != TAMZEL_OK) {
        fail(call, -1, "fails without a limit");
        return;
    }
    needed = in_window;
    for (k = 0; k < needed; ++k) {
        const tamzel_error e = attempt(k);
        if (e != TAMZEL_ERROR_NO_MEMORY) {
            char what[96];
            snprintf(what, sizeof what, "gave \"%s\", not \"%s\"", tamzel_error_text(e),
                     tamzel_error_text(TAMZEL_ERROR_NO_MEMORY));
            fail(call, k, what);
        }
    }
    printf("%s %s: %ld allocations, each limit refused cleanly\n", call, file, needed);
}

/* ---- The loaders --------------------------------------------------------- */

static unsigned char* file_bytes;
static size_t file_size;

static tamzel_error ended(const char* call, long k, tamzel_error e, tamzel_module* m)
{
    if (e != TAMZEL_OK && m != NULL)
        fail(call, k, "a failed load handed out a module");
    tamzel_module_free(m);
    return e;
}

static tamzel_error load_file(long k)
{
    static int somewhere;
    tamzel_module* m = (tamzel_module*)&somewhere; /* must become NULL on failure */
    tamzel_error e;
    limit(k);
    e = tamzel_load_file(file, &m);
    unlimit();
    return ended("load_file", k, e, m);
}

static tamzel_error load_memory(long k)
{
    static int somewhere;
    tamzel_module* m = (tamzel_module*)&somewhere;
    tamzel_error e;
    limit(k);
    e = tamzel_load_memory(file_bytes, file_size, &m);
    unlimit();
    return ended("load_memory", k, e, m);
}

/* ---- The renderer -------------------------------------------------------- */

static tamzel_module* module;

static tamzel_error renderer_new(long k)
{
    static int somewhere;
    tamzel_renderer* r = (tamzel_renderer*)&somewhere;
    tamzel_error e;
    limit(k);
    e = tamzel_renderer_new(module, 2, 0, &r);
    unlimit();
    if (e != TAMZEL_OK && r != NULL)
        fail("renderer_new", k, "a failed call handed out a renderer");
    tamzel_renderer_free(r);
    return e;
}

/* An Amiga model's renderer: A500 16-bit, or A1200 32-bit integers, which
 * have a buffer of their own. */
static tamzel_error amiga_renderer(const char* call, long k, tamzel_sound_model model, tamzel_sample_format format)
{
    static int somewhere;
    tamzel_renderer* r = (tamzel_renderer*)&somewhere;
    tamzel_sound sound;
    tamzel_error e;
    tamzel_sound_init(&sound);
    sound.model = model;
    sound.led = 1;
    sound.rate = 44100;
    sound.format = format;
    limit(k);
    e = tamzel_renderer_new_with_sound(module, 2, 0, &sound, &r);
    unlimit();
    if (e != TAMZEL_OK && r != NULL)
        fail(call, k, "a failed call handed out a renderer");
    tamzel_renderer_free(r);
    return e;
}

static tamzel_error renderer_new_amiga(long k)
{
    return amiga_renderer("renderer_new_amiga", k, TAMZEL_SOUND_A500, TAMZEL_SAMPLE_S16);
}
static tamzel_error renderer_new_amiga_s32(long k)
{
    return amiga_renderer("renderer_new_amiga_s32", k, TAMZEL_SOUND_A1200, TAMZEL_SAMPLE_S32);
}

/* The renderer the seeks are tried on: the exact mode's, or with
 * on_amiga an A500's with the LED filter in floats. */
static int on_amiga;

static tamzel_error new_for_seeks(tamzel_renderer** r)
{
    tamzel_sound sound;
    tamzel_sound_init(&sound);
    if (on_amiga) {
        sound.model = TAMZEL_SOUND_A500;
        sound.led = 1;
        sound.format = TAMZEL_SAMPLE_F32;
    }
    return tamzel_renderer_new_with_sound(module, 2, 0, &sound, r);
}

/* A failed call on a renderer leaves it as it was: the same position, and the
 * same bytes next as a renderer that never met the call. */
enum { lead = 1000, follow = 5000 };
static unsigned char reference[follow];
static uint32_t last_step; /* the last step of the sequence the song enters */

static void set_reference(void)
{
    static unsigned char skipped[lead];
    tamzel_renderer* r = NULL;
    new_for_seeks(&r);
    tamzel_render(r, skipped, lead);
    tamzel_render(r, reference, follow);
    for (last_step = tamzel_module_steps(module); last_step > 0; --last_step)
        if (tamzel_renderer_seek_step(r, last_step - 1) == TAMZEL_OK)
            break;
    last_step = last_step > 0 ? last_step - 1 : 0;
    tamzel_renderer_free(r);
}

typedef tamzel_error (*RendererCall)(tamzel_renderer* r);

static tamzel_error on_renderer(const char* call, long k, RendererCall what)
{
    static unsigned char bytes[follow];
    tamzel_renderer* r = NULL;
    tamzel_position before, after;
    tamzel_error e;
    if (new_for_seeks(&r) != TAMZEL_OK)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    tamzel_render(r, bytes, lead);
    tamzel_renderer_position(r, &before);
    limit(k);
    e = what(r);
    unlimit();
    if (e != TAMZEL_OK) {
        tamzel_renderer_position(r, &after);
        if (after.tick != before.tick || after.samples != before.samples || after.step != before.step ||
            after.row != before.row)
            fail(call, k, "a failed call moved the renderer");
        if (tamzel_render(r, bytes, follow) != follow || memcmp(bytes, reference, follow) != 0)
            fail(call, k, "a failed call changed the bytes that follow");
    }
    tamzel_renderer_free(r);
    return e;
}

/* Far into an endless render, past the first pass and its loop; in an Amiga
 * model, whose seeks render up to where they land, a few passes on. */
static tamzel_error seek_far(tamzel_renderer* r)
{
    return tamzel_renderer_seek_tick(r, on_amiga ? 3 * tamzel_module_ticks_for_passes(module, 2) : UINT64_MAX / 3);
}
static tamzel_error seek_last_step(tamzel_renderer* r) { return tamzel_renderer_seek_step(r, last_step); }

static tamzel_error seek_tick(long k) { return on_renderer("seek_tick", k, seek_far); }
static tamzel_error seek_step(long k) { return on_renderer("seek_step", k, seek_last_step); }
static tamzel_error seek_tick_amiga(long k) { return on_renderer("seek_tick_amiga", k, seek_far); }
static tamzel_error seek_step_amiga(long k) { return on_renderer("seek_step_amiga", k, seek_last_step); }

/* ---- The calls without an error result ------------------------------------ */

/* What they answer, as one block to compare. */
struct Answers {
    char texts[512];
    uint64_t numbers[16];
    tamzel_instrument instruments[TAMZEL_INSTRUMENT_COUNT];
    tamzel_position position;
    uint8_t waveforms[TAMZEL_VOICE_COUNT][TAMZEL_WAVEFORM_SIZE];
    unsigned char rendered[5 * TAMZEL_SAMPLES_PER_TICK * 2];
    unsigned char amiga[5 * 960 * 2 * 4];
    tamzel_position amiga_position;
    tamzel_sound amiga_sound;
    uint64_t amiga_numbers[2];
};

/* An A1200's renderer at 48000 Hz in 32-bit integers, with the LED filter. */
static tamzel_renderer* new_amiga(void)
{
    tamzel_renderer* r = NULL;
    tamzel_sound sound;
    tamzel_sound_init(&sound);
    sound.model = TAMZEL_SOUND_A1200;
    sound.led = 1;
    sound.format = TAMZEL_SAMPLE_S32;
    tamzel_renderer_new_with_sound(module, 2, 0, &sound, &r);
    return r;
}

static void answer_amiga(tamzel_renderer* r, struct Answers* a)
{
    static const size_t pieces[] = {1, 7679, 3, 7680, 100};
    size_t i, at = 0;
    for (i = 0; i < sizeof pieces / sizeof pieces[0]; ++i)
        at += tamzel_render(r, a->amiga + at, pieces[i]);
    a->amiga_numbers[0] = (uint64_t)tamzel_renderer_set_voices(r, 0x09);
    at += tamzel_render(r, a->amiga + at, 2 * 7680);
    a->amiga_numbers[1] = at;
    tamzel_renderer_position(r, &a->amiga_position);
    tamzel_sound_init(&a->amiga_sound);
    tamzel_renderer_sound(r, &a->amiga_sound);
}

static void answer(tamzel_renderer* r, tamzel_renderer* amiga, struct Answers* a)
{
    /* Four ticks, then a tick whose voices change before it begins. */
    static const size_t pieces[] = {1, 1763, 2000, 1, 1531, 1760};
    size_t i, at = 0;
    int n;
    memset(a, 0, sizeof *a);
    snprintf(a->texts, sizeof a->texts, "%s|%s|%s|%s|%s|%s", tamzel_version(),
             tamzel_error_text(TAMZEL_ERROR_NO_MEMORY), tamzel_error_text((tamzel_error)99),
             tamzel_format_name(tamzel_module_format(module)), tamzel_format_name(TAMZEL_FORMAT_PACKED),
             tamzel_module_name(module));
    a->numbers[0] = (uint64_t)tamzel_probe(file_bytes, file_size);
    a->numbers[1] = tamzel_module_steps(module);
    a->numbers[2] = tamzel_module_tracks(module);
    a->numbers[3] = tamzel_module_synth_tables(module);
    a->numbers[4] = tamzel_module_duration_ticks(module);
    a->numbers[5] = (uint64_t)(tamzel_module_duration_seconds(module) * 1000);
    a->numbers[6] = tamzel_module_ticks_for_passes(module, 0);
    a->numbers[7] = tamzel_module_ticks_for_passes(module, 1);
    a->numbers[8] = tamzel_module_ticks_for_passes(module, 3);
    a->numbers[9] = tamzel_module_ticks_for_passes(module, UINT32_MAX);
    a->numbers[10] = tamzel_module_duration_ticks(NULL);
    for (n = 1; n <= TAMZEL_INSTRUMENT_COUNT; ++n)
        tamzel_module_instrument(module, n, &a->instruments[n - 1]);
    for (i = 0; i < sizeof pieces / sizeof pieces[0]; ++i)
        at += tamzel_render(r, a->rendered + at, pieces[i]);
    a->numbers[12] = (uint64_t)tamzel_renderer_set_voices(r, 0x05);
    a->numbers[13] = (uint64_t)tamzel_renderer_set_voices(r, 0x05);
    at += tamzel_render(r, a->rendered + at, TAMZEL_SAMPLES_PER_TICK * 2);
    a->numbers[11] = at;
    tamzel_renderer_position(r, &a->position);
    tamzel_renderer_waveforms(r, a->waveforms);
    answer_amiga(amiga, a);
}

static void quiet(void)
{
    static struct Answers free_answers, limited_answers;
    tamzel_renderer *r = NULL, *s = NULL;
    tamzel_renderer* amiga_r = new_amiga();
    tamzel_renderer* amiga_s = new_amiga();
    tamzel_renderer_new(module, 2, 0, &r);
    tamzel_renderer_new(module, 2, 0, &s);
    answer(r, amiga_r, &free_answers);
    allocation_limit(0, 1);
    answer(s, amiga_s, &limited_answers);
    tamzel_renderer_free(s);
    tamzel_renderer_free(r);
    tamzel_renderer_free(amiga_s);
    tamzel_renderer_free(amiga_r);
    tamzel_module_free(module);
    tamzel_module_free(NULL);
    tamzel_renderer_free(NULL);
    unlimit();
    module = NULL;
    if (in_window != 0)
        fail("quiet", 0, "the calls without an error result allocated");
    if (memcmp(&free_answers, &limited_answers, sizeof free_answers) != 0)
        fail("quiet", 0, "the calls answered otherwise without memory");
    printf("quiet %s: no allocation\n", file);
}

/* ---- The SDL device plug-in ----------------------------------------------- */

typedef void* (*MakeDevice)(void);
static MakeDevice make_device;

static tamzel_error sdl_device(long k)
{
    void* device;
    limit(k);
    device = make_device();
    unlimit();
    /* The device is a C++ object this program cannot delete: it stays. */
    return device ? TAMZEL_OK : TAMZEL_ERROR_NO_MEMORY;
}

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        Attempt attempt;
    } calls[] = {
        {"load_file", load_file},  {"load_memory", load_memory}, {"renderer_new", renderer_new},
        {"seek_tick", seek_tick},  {"seek_step", seek_step},     {"renderer_new_amiga", renderer_new_amiga},
        {"renderer_new_amiga_s32", renderer_new_amiga_s32}, {"seek_tick_amiga", seek_tick_amiga},
        {"seek_step_amiga", seek_step_amiga},
    };
    size_t i;
    if (argc != 3) {
        fprintf(stderr, "usage: library_calls CALL FILE\n");
        return 2;
    }
    file = argv[2];
    allocation_limit_find_our_code();
    if (strcmp(argv[1], "sdl_device") == 0) {
        void* plugin = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        void* entry = plugin ? dlsym(plugin, "tamzel_make_sdl_audio_device") : NULL;
        if (!entry) {
            fprintf(stderr, "%s: %s\n", file, dlerror());
            return 2;
        }
        memcpy(&make_device, &entry, sizeof entry);
        allocation_limit_find_our_code();
        sweep("sdl_device", sdl_device);
        return failures ? 1 : 0;
    }
    /* NULL for a path ARCHIVE/INNER, which only the file loader reads. */
    file_bytes = read_all(file, &file_size);
    if (tamzel_load_file(file, &module) != TAMZEL_OK) {
        fprintf(stderr, "%s: does not load\n", file);
        return 2;
    }
    on_amiga = strstr(argv[1], "seek_") == argv[1] && strstr(argv[1], "_amiga") != NULL;
    set_reference();
    if (strcmp(argv[1], "quiet") == 0) {
        quiet();
        return failures ? 1 : 0;
    }
    for (i = 0; i < sizeof calls / sizeof calls[0]; ++i)
        if (strcmp(argv[1], calls[i].name) == 0) {
            sweep(calls[i].name, calls[i].attempt);
            tamzel_module_free(module);
            free(file_bytes);
            return failures ? 1 : 0;
        }
    fprintf(stderr, "unknown call %s\n", argv[1]);
    return 2;
}
