/* An LD_PRELOAD interposer that makes one chosen file call fail, for the
 * injected-fault tests. It watches only the files under one folder:
 *
 *   TAMZEL_FAULT_DIR=/abs/dir   the folder; calls on other files pass through
 *   TAMZEL_FAULT=CALL:N:FAULT   the N-th watched CALL (from 1) gets FAULT:
 *                               an errno name (ENOSPC, EIO, EINTR, ...), or
 *                               "short" (read/write: half the count, at least 1)
 *   TAMZEL_FAULT_MATCH=TEXT     watch only the files whose path holds TEXT
 *   TAMZEL_FAULT_COUNTS=/file   at exit, "CALL COUNT" for every watched call
 *
 * CALL is one of open, read, write, fsync, fdatasync, syncfs, sync_file_range,
 * rename, link, close, fstat. open counts open/openat (and their 64 and fortified
 * forms) of paths under the folder, rename counts rename/renameat/renameat2
 * with either path under it. A descriptor opened under the folder is watched
 * until it is closed, and so are its duplicates. Nothing is allocated. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* Indexes both call_names and counts, so a new call needs its name at the same position there.
   C_COUNT stays last because it sizes the arrays. */
enum call {
    C_OPEN, C_READ, C_WRITE, C_FSYNC, C_FDATASYNC, C_SYNCFS, C_SYNC_FILE_RANGE, C_RENAME, C_LINK, C_CLOSE, C_FSTAT,
    C_COUNT
};
/* These strings are both what TAMZEL_FAULT is compared with and what write_counts prints. A gap
   would be a null pointer handed to strcmp in setup. */
static const char* const call_names[C_COUNT] = {"open",   "read",   "write", "fsync", "fdatasync",
                                                "syncfs", "sync_file_range", "rename", "link", "close", "fstat"};

#define MAX_FD 4096
/* Indexed by descriptor number. Descriptors of MAX_FD and above are neither counted nor faulted. */
static unsigned char watched[MAX_FD];
static long counts[C_COUNT];
static char dir[4096];
static size_t dir_length;
static char match[256];
/* -1 equals no call, so calls are counted but none is faulted until setup has accepted a complete
   TAMZEL_FAULT. */
static int fault_call = -1;
static long fault_nth;
static int fault_errno;
static int fault_short;
static int ready;

static const struct {
    const char* name;
    int value;
} errno_names[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EINTR", EINTR}, {"EACCES", EACCES}, {"EDQUOT", EDQUOT},
                   {"EROFS", EROFS},   {"EXDEV", EXDEV},   {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"EPERM", EPERM},
                   {"EAGAIN", EAGAIN}, {"EFBIG", EFBIG}, {"EOVERFLOW", EOVERFLOW}};

/* Reads the settings once, on the first use of under_dir or counted, so it also serves an open
   made before main, from another library's constructor. Later changes to the environment have no
   effect. */
static void setup(void)
{
    if (ready)
        return;
    /* Set before the work, so the early returns below count as done too. */
    ready = 1;
    const char* d = getenv("TAMZEL_FAULT_DIR");
    /* A folder that is unset or too long leaves dir_length at 0, and under_dir then matches
       nothing. */
    if (d && *d && strlen(d) < sizeof dir) {
        strcpy(dir, d);
        dir_length = strlen(dir);
        /* under_dir expects a slash or the end right after the prefix, so "/tmp/x//" has to become
           "/tmp/x". */
        while (dir_length > 1 && dir[dir_length - 1] == '/')
            dir[--dir_length] = 0;
    }
    const char* m = getenv("TAMZEL_FAULT_MATCH");
    if (m && strlen(m) < sizeof match)
        strcpy(match, m);
    const char* f = getenv("TAMZEL_FAULT");
    /* An empty fault is a counting run: folder and match are already set, so calls are still
       counted. */
    if (!f || !*f)
        return;
    char name[64];
    char fault[64];
    long nth = 0;
    /* "write:3:EIO" gives name "write", nth 3 and fault "EIO". The widths of 63 leave room for the
       terminating null. */
    if (sscanf(f, "%63[^:]:%ld:%63s", name, &nth, fault) != 3)
        return;
    for (int c = 0; c < C_COUNT; ++c)
        if (strcmp(name, call_names[c]) == 0)
            fault_call = c;
    fault_nth = nth;
    if (strcmp(fault, "short") == 0)
        fault_short = 1;
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
        if (strcmp(fault, errno_names[i].name) == 0)
            fault_errno = errno_names[i].value;
    if (!fault_short && fault_errno == 0)
        fault_call = -1; /* an unknown fault injects nothing, which the tests notice */
}

/* The comparison is textual, so a relative path does not match an absolute folder. With the folder
   /tmp/f, both /tmp/f and /tmp/f/a match, but /tmp/files does not, since the character after the
   prefix must be a slash or the end. */
static int under_dir(const char* path)
{
    setup();
    if (dir_length == 0 || !path)
        return 0;
    if (strncmp(path, dir, dir_length) != 0 || (path[dir_length] != '/' && path[dir_length] != 0))
        return 0;
    /* The search starts after the folder, so text that occurs in the folder's own name does not
       select all its files. */
    return match[0] == 0 || strstr(path + dir_length, match) != NULL;
}

static int is_watched(int fd) { return fd >= 0 && fd < MAX_FD && watched[fd]; }

static void watch(int fd, int on)
{
    if (fd >= 0 && fd < MAX_FD)
        watched[fd] = (unsigned char)on;
}

/* Counts a watched call; 1 when it is the one to fail (errno set), 2 when it
 * is to be cut short. */
static int counted(enum call c)
{
    setup();
    /* Counted before the decision, so a faulted call is in the total. Equality makes the fault
       strike once: with write:1:EINTR the first write fails and the retry, number 2, goes through,
       leaving the total one above a clean run's. */
    ++counts[c];
    if ((int)c != fault_call || counts[c] != fault_nth)
        return 0;
    /* Only read and write act on 2. The other wrappers compare with 1, so "short" changes nothing
       there. */
    if (fault_short)
        return 2;
    errno = fault_errno;
    return 1;
}

/* dlsym gives an object pointer; copying its bits is the portable way to a
 * function pointer. */
#define REAL(name, ret, args)                         \
    static ret(*real_##name) args;                    \
    if (!real_##name) {                               \
        void* found_ = dlsym(RTLD_NEXT, #name);       \
        memcpy(&real_##name, &found_, sizeof found_); \
    }

/* Runs at a normal exit, so a process ended by a signal or _exit writes no counts. It uses the
   real functions, which keeps its own calls out of the numbers. */
__attribute__((destructor)) static void write_counts(void)
{
    const char* path = getenv("TAMZEL_FAULT_COUNTS");
    if (!path || !*path)
        return;
    REAL(open, int, (const char*, int, ...));
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    REAL(write, ssize_t, (int, const void*, size_t));
    char line[128];
    for (int c = 0; c < C_COUNT; ++c) {
        const int n = snprintf(line, sizeof line, "%s %ld\n", call_names[c], counts[c]);
        if (n > 0)
            (void)real_write(fd, line, (size_t)n);
    }
    REAL(close, int, (int));
    real_close(fd);
}

static int mode_argument(int flags, va_list ap)
{
    /* The mode is passed only when a file may be created, and reading an absent argument is
       undefined. O_TMPFILE shares bits with O_DIRECTORY, so the whole mask has to be compared. */
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

/* Starts the watch only when the open succeeded, and by the same path test that counted it, so
   later calls on fd need no path. */
static int opened(const char* path, int fd)
{
    if (fd >= 0 && under_dir(path))
        watch(fd, 1);
    return fd;
}

/* Expects parameters called path and flags, with flags the last named one. real_call is pasted in
   as text after the check, so a faulted open does not reach the system and creates nothing. */
#define OPEN_BODY(real_call)                  \
    va_list ap;                               \
    va_start(ap, flags);                      \
    const int mode = mode_argument(flags, ap); \
    va_end(ap);                               \
    if (under_dir(path) && counted(C_OPEN) == 1) \
        return -1;                            \
    return opened(path, real_call)

int open(const char* path, int flags, ...)
{
    REAL(open, int, (const char*, int, ...));
    OPEN_BODY(real_open(path, flags, mode));
}

/* A separate symbol that large-file builds call instead of open, so it needs its own wrapper; both
   add to C_OPEN. */
int open64(const char* path, int flags, ...)
{
    REAL(open64, int, (const char*, int, ...));
    OPEN_BODY(real_open64(path, flags, mode));
}

int openat(int at, const char* path, int flags, ...)
{
    REAL(openat, int, (int, const char*, int, ...));
    OPEN_BODY(real_openat(at, path, flags, mode));
}

int openat64(int at, const char* path, int flags, ...)
{
    REAL(openat64, int, (int, const char*, int, ...));
    OPEN_BODY(real_openat64(at, path, flags, mode));
}

/* glibc's fortified headers can call this for an open without a mode, so there is no variable
   argument to fetch. */
int __open_2(const char* path, int flags)
{
    REAL(open, int, (const char*, int, ...));
    if (under_dir(path) && counted(C_OPEN) == 1)
        return -1;
    return opened(path, real_open(path, flags));
}

int __open64_2(const char* path, int flags)
{
    REAL(open64, int, (const char*, int, ...));
    if (under_dir(path) && counted(C_OPEN) == 1)
        return -1;
    return opened(path, real_open64(path, flags));
}

ssize_t read(int fd, void* buffer, size_t count)
{
    REAL(read, ssize_t, (int, void*, size_t));
    if (is_watched(fd)) {
        const int f = counted(C_READ);
        if (f == 1)
            return -1;
        /* A count of 1000 becomes 500, while 1 stays 1: halving it to 0 would make the read look
           like the end of the file. */
        if (f == 2 && count > 1)
            count /= 2;
    }
    return real_read(fd, buffer, count);
}

/* Forwards to read, so that a fortified call is counted and faulted there, once. */
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size)
{
    (void)size;
    return read(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    REAL(write, ssize_t, (int, const void*, size_t));
    if (is_watched(fd)) {
        const int f = counted(C_WRITE);
        /* Nothing has been written at this point, so after EINTR a caller has to send the whole
           buffer again. */
        if (f == 1)
            return -1;
        if (f == 2 && count > 1)
            count /= 2;
    }
    return real_write(fd, buffer, count);
}

/* Expects a parameter called fd. On a fault the real call is skipped, so nothing is flushed. */
#define SYNC_BODY(c, real_call)                         \
    if (is_watched(fd) && counted(c) == 1)              \
        return -1;                                      \
    return real_call

int fsync(int fd)
{
    REAL(fsync, int, (int));
    SYNC_BODY(C_FSYNC, real_fsync(fd));
}

int fdatasync(int fd)
{
    REAL(fdatasync, int, (int));
    SYNC_BODY(C_FDATASYNC, real_fdatasync(fd));
}

int syncfs(int fd)
{
    REAL(syncfs, int, (int));
    SYNC_BODY(C_SYNCFS, real_syncfs(fd));
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags)
{
    REAL(sync_file_range, int, (int, off64_t, off64_t, unsigned int));
    SYNC_BODY(C_SYNC_FILE_RANGE, real_sync_file_range(fd, offset, length, flags));
}

int rename(const char* from, const char* to)
{
    REAL(rename, int, (const char*, const char*));
    /* One rename counts once even when both paths are under the folder. On a fault the file keeps
       its old name and the target is untouched. */
    if ((under_dir(from) || under_dir(to)) && counted(C_RENAME) == 1)
        return -1;
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    REAL(renameat, int, (int, const char*, int, const char*));
    if ((under_dir(from) || under_dir(to)) && counted(C_RENAME) == 1)
        return -1;
    return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    REAL(renameat2, int, (int, const char*, int, const char*, unsigned int));
    if ((under_dir(from) || under_dir(to)) && counted(C_RENAME) == 1)
        return -1;
    return real_renameat2(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    REAL(link, int, (const char*, const char*));
    if ((under_dir(from) || under_dir(to)) && counted(C_LINK) == 1)
        return -1;
    return real_link(from, to);
}

int dup(int fd)
{
    REAL(dup, int, (int));
    const int copy = real_dup(fd);
    /* The copy inherits the watch, so calls through it add to the same counts; dup itself is not
       counted. */
    if (copy >= 0 && is_watched(fd))
        watch(copy, 1);
    return copy;
}

int close(int fd)
{
    REAL(close, int, (int));
    if (is_watched(fd)) {
        /* Cleared before the real close: once that returns, another thread may be given the same
           number, and clearing it later would end the watch on its file. */
        watch(fd, 0);
        if (counted(C_CLOSE) == 1) {
            /* The descriptor is released all the same, as Linux does. */
            const int saved = errno;
            /* The real close may overwrite errno, so the injected value is put back afterwards. */
            real_close(fd);
            errno = saved;
            return -1;
        }
    }
    return real_close(fd);
}

int fstat(int fd, struct stat* st)
{
    REAL(fstat, int, (int, struct stat*));
    if (is_watched(fd) && counted(C_FSTAT) == 1)
        return -1;
    return real_fstat(fd, st);
}

/* Shares C_FSTAT with fstat, so a fault's number runs over both forms together. */
int fstat64(int fd, struct stat64* st)
{
    REAL(fstat64, int, (int, struct stat64*));
    if (is_watched(fd) && counted(C_FSTAT) == 1)
        return -1;
    return real_fstat64(fd, st);
}
