/* Preloaded into tamzel-cli by bench/cli_bench.sh: every fsync and fdatasync
 * first sleeps TAMZEL_SYNC_MS milliseconds (default 20), as on a disk whose
 * cache flush takes that long. Fast virtual disks flush in microseconds, and
 * there a batch never shows whether its syncs follow one another. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void slow_down(void)
{
    const char* text = getenv("TAMZEL_SYNC_MS");
    const long ms = text ? atol(text) : 20;
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slow_down();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slow_down();
    return real(fd);
}
