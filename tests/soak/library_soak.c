/* library_soak MODULE [HOURS]: renders HOURS (24 by default) of audio through
 * libtamzel's renderer, looping the song, in buffers of an odd size, and
 * samples the heap in use (mallinfo2) and the resident set after every hour of
 * audio. Memory must stay flat: from the first hour on, the heap in use is the
 * same to the byte (tamzel_render allocates nothing) and the resident set
 * grows by less than 256 KB (pages of code and stack first touched late).
 * Prints one line per hour and the totals; exit 1 when memory grew or a
 * render came up short. */
#define _GNU_SOURCE
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tamzel/tamzel.h"

static long residentKb(void)
{
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kb = strtol(line + 6, NULL, 10);
    if (f)
        fclose(f);
    return kb;
}

static double cpuSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: library_soak MODULE [HOURS]\n");
        return 2;
    }
    /* Our own line buffer, so that stdio's first print allocates nothing the
     * heap figures would count. */
    static char lineBuffer[1024];
    setvbuf(stdout, lineBuffer, _IOLBF, sizeof lineBuffer);
    const int hours = argc > 2 ? atoi(argv[2]) : 24;
    tamzel_module* module = NULL;
    tamzel_error e = tamzel_load_file(argv[1], &module);
    if (e != TAMZEL_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], tamzel_error_text(e));
        return 1;
    }
    tamzel_renderer* renderer = NULL;
    if ((e = tamzel_renderer_new(module, 2, 0, &renderer)) != TAMZEL_OK) {
        fprintf(stderr, "renderer: %s\n", tamzel_error_text(e));
        return 1;
    }
    /* An odd size, so the pieces fall across ticks everywhere. */
    static uint8_t buffer[4099];
    const uint64_t bytesPerHour = (uint64_t)TAMZEL_SAMPLES_PER_TICK * 2 * TAMZEL_TICKS_PER_SECOND * 3600;
    /* A first reading and a first line before the figures count: both use
     * stdio, which sets itself up on first use. */
    printf("%s: %d h of stereo audio, resident %ld KB before the first\n", argv[1], hours, residentKb());
    const double start = cpuSeconds();
    size_t heapFirst = 0;
    long residentFirst = 0, residentMax = 0;
    int grew = 0;
    uint64_t checksum = 0;
    for (int hour = 1; hour <= hours; ++hour) {
        for (uint64_t done = 0; done < bytesPerHour;) {
            const size_t want = bytesPerHour - done < sizeof buffer ? (size_t)(bytesPerHour - done) : sizeof buffer;
            const size_t got = tamzel_render(renderer, buffer, want);
            if (got != want) {
                fprintf(stderr, "hour %d: render gave %zu of %zu bytes\n", hour, got, want);
                return 1;
            }
            checksum = checksum * 31 + buffer[got - 1];
            done += got;
        }
        const long resident = residentKb();
        const struct mallinfo2 m = mallinfo2();
        if (hour == 1) {
            heapFirst = m.uordblks;
            residentFirst = resident;
        }
        if (resident > residentMax)
            residentMax = resident;
        if (m.uordblks != heapFirst || resident - residentFirst >= 256)
            grew = 1;
        tamzel_position at;
        tamzel_renderer_position(renderer, &at);
        printf("hour %2d: tick %llu, heap in use %zu bytes, resident %ld KB, %.1f s of CPU\n", hour,
               (unsigned long long)at.tick, m.uordblks, resident, cpuSeconds() - start);
        fflush(stdout);
    }
    const double cpu = cpuSeconds() - start;
    printf("%d h of stereo audio in %.1f s of CPU (%.0f times real time); resident %ld..%ld KB; checksum %llx\n",
           hours, cpu, hours * 3600.0 / cpu, residentFirst, residentMax, (unsigned long long)checksum);
    tamzel_renderer_free(renderer);
    tamzel_module_free(module);
    if (grew) {
        printf("memory grew\n");
        return 1;
    }
    printf("memory flat\n");
    return 0;
}
