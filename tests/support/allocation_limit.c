/* The allocation limit (allocation_limit.h): glibc's own allocator behind a
 * malloc family of ours, which asks where each call comes from. */
#define _GNU_SOURCE
#include "allocation_limit.h"

#include <errno.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Calls to the malloc family land in the wrappers at the end, which pass the caller's return
   address to refused() and either fail or go on to glibc's __libc_ functions. refused() checks
   that address against the address ranges gathered by allocation_limit_find_our_code(), so that
   must run before a window limited to our code opens. free() is never limited. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* p);

struct Range {
    uintptr_t from, to;
};
static struct Range ours[64];
static int our_count;

static const char* const our_objects[] = {"libtamzel.so", "libgsttamzel.so", "tamzel-sdl-audio.so", "libancient.so",
                                          "libstdc++.so"};

static int note_object(struct dl_phdr_info* info, size_t size, void* unused)
{
    size_t i;
    int j;
    (void)size;
    (void)unused;
    /* A substring match, so a full path or a version suffix such as libstdc++.so.6 still counts.
       Segments past the 64th are left out. */
    for (i = 0; i < sizeof our_objects / sizeof our_objects[0]; ++i)
        if (strstr(info->dlpi_name, our_objects[i]))
            for (j = 0; j < info->dlpi_phnum && our_count < 64; ++j)
                if (info->dlpi_phdr[j].p_type == PT_LOAD) {
                    ours[our_count].from = info->dlpi_addr + info->dlpi_phdr[j].p_vaddr;
                    ours[our_count].to = ours[our_count].from + info->dlpi_phdr[j].p_memsz;
                    ++our_count;
                }
    /* Zero keeps dl_iterate_phdr going to the next object. */
    return 0;
}

void allocation_limit_find_our_code(void)
{
    /* Starting over keeps a repeated call from adding the same ranges twice. */
    our_count = 0;
    dl_iterate_phdr(note_object, NULL);
}

static int is_ours(const void* caller)
{
    const uintptr_t at = (uintptr_t)caller;
    int i;
    for (i = 0; i < our_count; ++i)
        if (at >= ours[i].from && at < ours[i].to)
            return 1;
    return 0;
}

/* Plain variables: the tests open a window on one thread while the others
 * (GStreamer's) allocate only outside our code. */
static int open_window;
static long allowed; /* allocations still granted; -1: no limit */
static long asked;
static int everyone;

/* Calls outside the window or from other code are neither counted nor refused. With 2 granted, two
   calls bring allowed to 0; the third and later ones fail, yet still raise asked. */
static int refused(const void* caller)
{
    if (!open_window || (!everyone && !is_ours(caller)))
        return 0;
    ++asked;
    if (allowed < 0)
        return 0;
    if (allowed == 0) {
        errno = ENOMEM;
        return 1;
    }
    --allowed;
    return 0;
}

void allocation_limit(long granted, int all)
{
    asked = 0;
    allowed = granted;
    everyone = all;
    open_window = 1;
}

long allocation_unlimit(void)
{
    open_window = 0;
    return asked;
}

/* A macro, because the return address must be taken in the wrapper itself; inside a helper
   function it could point back into the wrapper. */
#define CALLER __builtin_return_address(0)
void* malloc(size_t size) { return refused(CALLER) ? NULL : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return refused(CALLER) ? NULL : __libc_calloc(count, size); }
/* A refused realloc leaves the old block untouched and still owned by the caller. */
void* realloc(void* p, size_t size) { return refused(CALLER) ? NULL : __libc_realloc(p, size); }
void* memalign(size_t alignment, size_t size) { return refused(CALLER) ? NULL : __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size)
{
    return refused(CALLER) ? NULL : __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size)
{
    *p = refused(CALLER) ? NULL : __libc_memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}
void free(void* p) { __libc_free(p); }
