/* The header's promise that rendering allocates nothing: this program puts
 * its own malloc family in front of the C library's and counts the calls
 * while it renders and while it changes the voices heard. Loading must show up in the count, or the count proves
 * nothing. Usage: alloc_test FIXTURE_DIR */
#include <stddef.h>

#include "render_support.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* p);

static volatile long allocations;

void* malloc(size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    ++allocations;
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size)
{
    ++allocations;
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : 12;
}
void free(void* p) { __libc_free(p); }

int main(int argc, char** argv)
{
    static unsigned char buffer[20000];
    static const size_t pieces[] = {1, 4097, 1763, 19999, 882};
    tamzel_module* m;
    tamzel_renderer* r;
    long before;
    size_t total = 0, i;
    if (argc != 2) {
        fprintf(stderr, "usage: alloc_test FIXTURE_DIR\n");
        return 2;
    }
    before = allocations;
    m = load_fixture(argv[1], "v3.vlm");
    r = new_renderer(m, 2, 0);
    CHECK(allocations > before);
    if (!CHECK(m && r))
        return check_finish();

    before = allocations;
    for (i = 0; i < 400; ++i) {
        tamzel_position p;
        uint8_t waves[TAMZEL_VOICE_COUNT][TAMZEL_WAVEFORM_SIZE];
        total += tamzel_render(r, buffer, pieces[i % 5]);
        tamzel_renderer_position(r, &p);
        tamzel_renderer_waveforms(r, waves);
    }
    CHECK_EQ_U64(allocations - before, 0);
    CHECK(total > 600 * 1764); /* through both passes and on */

    /* The voices heard change without a seek: between ticks (where the next
     * tick is mixed again) and inside one. */
    total += tamzel_render(r, buffer, 1764 - total % 1764);
    before = allocations;
    for (i = 0; i < 40; ++i) {
        CHECK_EQ_U64(tamzel_renderer_set_voices(r, (uint32_t)(i % 3 == 0 ? 0x0F : i % 16)), TAMZEL_OK);
        total += tamzel_render(r, buffer, i % 4 == 1 ? 882 : 1764);
    }
    CHECK_EQ_U64(allocations - before, 0);

    tamzel_renderer_free(r);
    tamzel_module_free(m);
    return check_finish();
}
