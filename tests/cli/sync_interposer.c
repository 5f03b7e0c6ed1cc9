/* Preloaded into tamzel-cli by the commit tests: fsync of a file whose name
   contains $TAMZEL_TEST_SYNC_FAIL fails with EIO, every fsync takes
   $TAMZEL_TEST_SYNC_DELAY_MS, and at exit the most fsyncs that were in
   progress at once is written to $TAMZEL_TEST_SYNC_REPORT. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static atomic_int inProgress;
static atomic_int mostAtOnce;

static int failsFor(int fd)
{
    const char* pattern = getenv("TAMZEL_TEST_SYNC_FAIL");
    if (!pattern || !*pattern)
        return 0;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = 0;
    return strstr(path, pattern) != NULL;
}

static int (*real)(int);

/* Looked up once, before any thread of the program runs. */
__attribute__((constructor)) static void find_real(void)
{
    *(void**)&real = dlsym(RTLD_NEXT, "fsync");
}

int fsync(int fd)
{
    const int now = atomic_fetch_add(&inProgress, 1) + 1;
    int most = atomic_load(&mostAtOnce);
    while (now > most && !atomic_compare_exchange_weak(&mostAtOnce, &most, now)) {
    }
    const char* delay = getenv("TAMZEL_TEST_SYNC_DELAY_MS");
    if (delay) {
        const long ms = atol(delay);
        struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&t, NULL);
    }
    int result;
    if (failsFor(fd)) {
        errno = EIO;
        result = -1;
    } else {
        result = real(fd);
    }
    atomic_fetch_sub(&inProgress, 1);
    return result;
}

__attribute__((destructor)) static void report(void)
{
    const char* path = getenv("TAMZEL_TEST_SYNC_REPORT");
    if (!path)
        return;
    FILE* f = fopen(path, "w");
    if (f) {
        fprintf(f, "%d\n", atomic_load(&mostAtOnce));
        fclose(f);
    }
}
