/* The rendering helpers of render_support.h. */
#include "render_support.h"

/* The caller owns the module and releases it with tamzel_module_free. */
tamzel_module* load_fixture(const char* dir, const char* name)
{
    char path[4096];
    tamzel_module* module = NULL;
    /* check_path fills path inside this call, so the message below can name the file. */
    const tamzel_error error = tamzel_load_file(check_path(path, sizeof path, dir, name), &module);
    if (error != TAMZEL_OK)
        fprintf(stderr, "cannot load %s: %s\n", path, tamzel_error_text(error));
    return module;
}

tamzel_renderer* new_renderer(tamzel_module* module, int channels, uint32_t passes)
{
    tamzel_renderer* renderer = NULL;
    /* A NULL from load_fixture passes through as NULL, so a test can chain the two calls and check
       once. */
    if (!module || tamzel_renderer_new(module, channels, passes, &renderer) != TAMZEL_OK)
        return NULL;
    return renderer;
}

/* piece_count must not be zero, as it divides below, and a zero piece would end the loop early.
   *size is set only on success. */
unsigned char* render_to_end(tamzel_renderer* renderer, const size_t* pieces, size_t piece_count, size_t* size)
{
    size_t used = 0, capacity = 1 << 20, i = 0;
    unsigned char* bytes = (unsigned char*)malloc(capacity);
    int short_calls = 0;
    if (!bytes || !renderer)
        return NULL;
    for (;;) {
        const size_t piece = pieces[i++ % piece_count];
        size_t got;
        if (used + piece > capacity) {
            unsigned char* grown;
            /* With 1 MiB used and another 1 MiB piece due, capacity becomes 4 MiB. */
            capacity = (used + piece) * 2;
            grown = (unsigned char*)realloc(bytes, capacity);
            if (!grown) {
                /* A failed realloc leaves the old block allocated. */
                free(bytes);
                return NULL;
            }
            bytes = grown;
        }
        got = tamzel_render(renderer, bytes + used, piece);
        used += got;
        if (got == 0)
            break;
        if (got < piece)
            ++short_calls;
    }
    /* The song's tail may fall short once; the final empty call breaks out before it is counted. */
    CHECK(short_calls <= 1);
    *size = used;
    return bytes;
}

unsigned char* render_whole(tamzel_renderer* renderer, size_t* size)
{
    static const size_t one_piece[] = {1 << 20};
    return render_to_end(renderer, one_piece, 1, size);
}

int same_bytes(const unsigned char* a, size_t a_size, const unsigned char* b, size_t b_size, const char* what)
{
    size_t i;
    if (a_size != b_size) {
        fprintf(stderr, "    %s: %zu bytes against %zu\n", what, a_size, b_size);
        return 0;
    }
    for (i = 0; i < a_size; ++i) {
        if (a[i] != b[i]) {
            /* The tick counts 1764-byte stereo ticks: byte 8820 is tick 5. */
            fprintf(stderr, "    %s: first difference at byte %zu (tick %zu)\n", what, i, i / 1764);
            return 0;
        }
    }
    return 1;
}

