/* Measures how fast libtamzel renders: a module for a number of passes in
 * buffers of a given size, optionally written to standard output (as
 * `tamzel-cli render --format raw -o -` does), as a real-time factor; in the
 * exact mode, or an Amiga model at 48000 Hz, 16-bit (--sound a500|a1200,
 * --led).
 * Not installed; a measurement, not a test.
 * Usage: tamzel-lib-speed MODULE PASSES BUFFER_BYTES [--write] [--sound MODEL] [--led] */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tamzel/tamzel.h"

int main(int argc, char** argv)
{
    tamzel_module* module = NULL;
    tamzel_renderer* renderer = NULL;
    unsigned char* buffer;
    size_t size, n;
    unsigned long long total = 0;
    struct timespec start, end;
    double seconds, audio;
    int write_out = 0, i;
    tamzel_sound sound;
    tamzel_error error;
    if (argc < 4) {
        fprintf(stderr, "usage: tamzel-lib-speed MODULE PASSES BUFFER_BYTES [--write]\n");
        return 2;
    }
    tamzel_sound_init(&sound);
    for (i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--write") == 0)
            write_out = 1;
        else if (strcmp(argv[i], "--led") == 0)
            sound.led = 1;
        else if (strcmp(argv[i], "--sound") == 0 && i + 1 < argc) {
            ++i;
            sound.model = strcmp(argv[i], "a1200") == 0 ? TAMZEL_SOUND_A1200
                          : strcmp(argv[i], "a500") == 0 ? TAMZEL_SOUND_A500
                                                         : TAMZEL_SOUND_EXACT;
        }
    }
    size = (size_t)strtoul(argv[3], NULL, 10);
    buffer = malloc(size ? size : 1);
    clock_gettime(CLOCK_MONOTONIC, &start);
    error = tamzel_load_file(argv[1], &module);
    if (error == TAMZEL_OK)
        error = tamzel_renderer_new_with_sound(module, 2, (uint32_t)strtoul(argv[2], NULL, 10), &sound, &renderer);
    if (error != TAMZEL_OK || !buffer) {
        fprintf(stderr, "%s: %s\n", argv[1], tamzel_error_text(error));
        return 1;
    }
    while ((n = tamzel_render(renderer, buffer, size)) > 0) {
        total += n;
        if (write_out && fwrite(buffer, 1, n, stdout) != n)
            return 1;
    }
    fflush(stdout);
    clock_gettime(CLOCK_MONOTONIC, &end);
    seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    tamzel_renderer_sound(renderer, &sound);
    audio = (double)total / (2.0 * sound.rate * (sound.format == TAMZEL_SAMPLE_U8 ? 1 : 2));
    fprintf(stderr, "%llu bytes, %.1f s of audio in %.3f s: %.0f x real time\n", total, audio, seconds,
            audio / seconds);
    tamzel_renderer_free(renderer);
    tamzel_module_free(module);
    free(buffer);
    return 0;
}
