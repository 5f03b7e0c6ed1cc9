/* An allocation limit for the tests of what happens when memory runs out: the
 * program that links allocation_limit.c puts its own malloc family in front of
 * the C library's. Under a limit of k, allocation number k of the window (from
 * 0) and every one after it fail, as when memory runs out there.
 *
 * The limit applies to what our code allocates: libtamzel (shared, or carried
 * inside the GStreamer plug-in), the SDL device plug-in, libancient, and the
 * C++ runtime their operator new runs in. libarchive and the compression
 * libraries below it are left out: libarchive ends the process itself
 * ("Fatal Internal Error in libarchive: Out of memory", exit 1) when some of
 * its own allocations fail, which no caller can change; GLib does the same. */
#ifndef TAMZEL_TESTS_ALLOCATION_LIMIT_H
#define TAMZEL_TESTS_ALLOCATION_LIMIT_H

/* Finds where our code lies in memory: call again after loading a plug-in. */
void allocation_limit_find_our_code(void);

/* Opens a window in which granted allocations succeed and the rest fail;
 * granted -1: no limit, only counting. everyone: the limit applies to every
 * caller, not only our code. */
void allocation_limit(long granted, int everyone);
/* Closes the window; gives the allocations asked for within it. */
long allocation_unlimit(void);

#endif
