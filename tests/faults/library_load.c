/* library_load MODULE: loads MODULE through libtamzel, renders a second of
 * it, seeks far into the endless song and renders a second there, for the
 * address-space limit test. Prints the library's error text and exits 1 when
 * a call fails; exits 0 when all went through. */
#include <stdio.h>

#include "tamzel/tamzel.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    tamzel_module* module = NULL;
    tamzel_error e = tamzel_load_file(argv[1], &module);
    if (e != TAMZEL_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], tamzel_error_text(e));
        return 1;
    }
    tamzel_renderer* renderer = NULL;
    e = tamzel_renderer_new(module, 2, 0, &renderer);
    if (e != TAMZEL_OK) {
        fprintf(stderr, "renderer: %s\n", tamzel_error_text(e));
        tamzel_module_free(module);
        return 1;
    }
    static unsigned char buffer[TAMZEL_SAMPLES_PER_TICK * 2 * TAMZEL_TICKS_PER_SECOND];
    size_t got = tamzel_render(renderer, buffer, sizeof buffer);
    e = tamzel_renderer_seek_tick(renderer, UINT64_MAX / 3);
    if (e != TAMZEL_OK)
        fprintf(stderr, "seek: %s\n", tamzel_error_text(e));
    else
        got += tamzel_render(renderer, buffer, sizeof buffer);
    tamzel_renderer_free(renderer);
    tamzel_module_free(module);
    return e == TAMZEL_OK && got == 2 * sizeof buffer ? 0 : 1;
}
