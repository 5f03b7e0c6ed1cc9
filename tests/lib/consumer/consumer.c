/* A program of someone else's that uses the installed library: strict C99,
 * the header alone. Loads the module it is given and renders one pass, in
 * the exact mode and as an Amiga 500 at 48000 Hz, 16-bit.
 * Exit status 0 when both passes have the length the module states. */
#include <stdio.h>

#include <tamzel/tamzel.h>

int main(int argc, char** argv)
{
    tamzel_module* module = NULL;
    tamzel_renderer* renderer = NULL;
    unsigned char buffer[1000];
    unsigned long long total = 0;
    size_t n;
    tamzel_error error;
    if (argc != 2)
        return 2;
    error = tamzel_load_file(argv[1], &module);
    if (error != TAMZEL_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], tamzel_error_text(error));
        return 1;
    }
    if (tamzel_renderer_new(module, 2, 1, &renderer) != TAMZEL_OK)
        return 1;
    while ((n = tamzel_render(renderer, buffer, sizeof buffer)) > 0)
        total += n;
    printf("%s %s: %llu bytes\n", tamzel_module_name(module), tamzel_version(), total);
    error = total == tamzel_module_duration_ticks(module) * 2 * TAMZEL_SAMPLES_PER_TICK ? TAMZEL_OK
                                                                                      : TAMZEL_ERROR_INVALID_ARGUMENT;
    tamzel_renderer_free(renderer);
    {
        tamzel_sound sound;
        unsigned long long amiga = 0;
        tamzel_sound_init(&sound);
        sound.model = TAMZEL_SOUND_A500;
        if (tamzel_renderer_new_with_sound(module, 2, 1, &sound, &renderer) != TAMZEL_OK)
            return 1;
        while ((n = tamzel_render(renderer, buffer, sizeof buffer)) > 0)
            amiga += n;
        if (amiga != tamzel_module_duration_ticks(module) * (TAMZEL_AMIGA_DEFAULT_RATE / 50) * 2 * 2)
            error = TAMZEL_ERROR_INVALID_ARGUMENT;
        tamzel_renderer_free(renderer);
    }
    tamzel_module_free(module);
    return error == TAMZEL_OK ? 0 : 1;
}
