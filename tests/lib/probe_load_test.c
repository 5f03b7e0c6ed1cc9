/* Probing and loading through the public header: each version loads and
 * probes as itself, and each of the loader's seven failures comes back as its
 * code with its text, from real files. Usage: probe_load_test FIXTURE_DIR */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check.h"
#include "tamzel/tamzel.h"

static const char* fixtures;

static void test_error_texts(void)
{
    static const struct {
        tamzel_error error;
        const char* text;
    } cases[] = {
        {TAMZEL_OK, ""},
        {TAMZEL_ERROR_COULD_NOT_OPEN, "Could not open file"},
        {TAMZEL_ERROR_EMPTY_FILE, "Empty file"},
        {TAMZEL_ERROR_CANNOT_DETERMINE_SIZE, "Cannot determine filesize"},
        {TAMZEL_ERROR_ILLEGAL_SIZE, "Illegal filesize"},
        {TAMZEL_ERROR_NO_MEMORY, "Could not allocate memory"},
        {TAMZEL_ERROR_INCOMPLETE_READ, "Failed to read the complete file"},
        {TAMZEL_ERROR_NOT_A_MODULE, "No Velmor module"},
        {TAMZEL_ERROR_INVALID_ARGUMENT, "Invalid argument"},
        {TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE, "Step outside the sequence"},
        {TAMZEL_ERROR_STEP_NEVER_REACHED, "The song never reaches this step"},
        {(tamzel_error)99, "Unknown error"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        CHECK_EQ_STR(tamzel_error_text(cases[i].error), cases[i].text);
}

/* Each fixture probes, from memory, as the loader then finds it, from memory
 * and from its path alike. Packed files probe as packed and load as the
 * module inside: compressed, crunched, an archive's first module, and an
 * archive's entry named by ARCHIVE/INNER. */
static void test_probe_agrees_with_load(void)
{
    static const struct {
        const char* file;
        tamzel_format format;
        tamzel_error error;
        tamzel_format loads_as; /* for packed files: the version inside */
        const char* path;       /* what tamzel_load_file is given, when not file */
    } cases[] = {
        {"v3.vlm", TAMZEL_FORMAT_V3, TAMZEL_OK, TAMZEL_FORMAT_NONE, NULL},
        {"v2.vlm", TAMZEL_FORMAT_V2, TAMZEL_OK, TAMZEL_FORMAT_NONE, NULL},
        {"kvrn.vlm", TAMZEL_FORMAT_KVRN, TAMZEL_OK, TAMZEL_FORMAT_NONE, NULL},
        {"song", TAMZEL_FORMAT_V3, TAMZEL_OK, TAMZEL_FORMAT_NONE, NULL},
        {"not-a-module.vlm", TAMZEL_FORMAT_NONE, TAMZEL_ERROR_NOT_A_MODULE, TAMZEL_FORMAT_NONE, NULL},
        {"short.vlm", TAMZEL_FORMAT_NONE, TAMZEL_ERROR_NOT_A_MODULE, TAMZEL_FORMAT_NONE, NULL},
        {"empty.vlm", TAMZEL_FORMAT_NONE, TAMZEL_ERROR_EMPTY_FILE, TAMZEL_FORMAT_NONE, NULL},
        {"v3.vlm.gz", TAMZEL_FORMAT_PACKED, TAMZEL_OK, TAMZEL_FORMAT_V3, NULL},
        {"v2.pp", TAMZEL_FORMAT_PACKED, TAMZEL_OK, TAMZEL_FORMAT_V2, NULL},
        {"songs.zip", TAMZEL_FORMAT_PACKED, TAMZEL_OK, TAMZEL_FORMAT_KVRN, NULL},
        {"songs.zip", TAMZEL_FORMAT_PACKED, TAMZEL_OK, TAMZEL_FORMAT_KVRN, "songs.zip/old/kvrn.vlm"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char path[4096];
        size_t size = 0;
        unsigned char* bytes = check_read_file(check_path(path, sizeof path, fixtures, cases[i].file), &size);
        tamzel_module* from_memory = NULL;
        tamzel_module* from_file = NULL;
        fprintf(stderr, "-- %s\n", cases[i].path ? cases[i].path : cases[i].file);
        if (!CHECK(bytes != NULL || cases[i].error == TAMZEL_ERROR_EMPTY_FILE))
            continue;
        CHECK_EQ_U64(tamzel_probe(bytes, size), cases[i].format);
        /* The probe needs the header and no more. */
        if (size >= TAMZEL_PROBE_SIZE)
            CHECK_EQ_U64(tamzel_probe(bytes, TAMZEL_PROBE_SIZE), cases[i].format);
        CHECK_EQ_U64(tamzel_load_memory(bytes, size, &from_memory), cases[i].error);
        if (cases[i].path)
            check_path(path, sizeof path, fixtures, cases[i].path);
        CHECK_EQ_U64(tamzel_load_file(path, &from_file), cases[i].error);
        CHECK((from_memory != NULL) == (cases[i].error == TAMZEL_OK));
        CHECK((from_file != NULL) == (cases[i].error == TAMZEL_OK));
        if (from_memory && from_file) {
            const tamzel_format loaded = cases[i].loads_as ? cases[i].loads_as : cases[i].format;
            CHECK_EQ_U64(tamzel_module_format(from_memory), loaded);
            CHECK_EQ_U64(tamzel_module_format(from_file), loaded);
            CHECK_EQ_STR(tamzel_module_name(from_memory), tamzel_module_name(from_file));
        }
        tamzel_module_free(from_memory);
        tamzel_module_free(from_file);
        free(bytes);
    }
}

static void test_probe_edges(void)
{
    unsigned char header[TAMZEL_PROBE_SIZE];
    memset(header, 0, sizeof header);
    memcpy(header + 26, "V.3", 3);
    CHECK_EQ_U64(tamzel_probe(header, sizeof header), TAMZEL_FORMAT_V3);
    CHECK_EQ_U64(tamzel_probe(header, sizeof header - 1), TAMZEL_FORMAT_NONE); /* shorter than a header */
    CHECK_EQ_U64(tamzel_probe(NULL, 0), TAMZEL_FORMAT_NONE);
    memcpy(header + 26, "v.3", 3); /* the tag is matched case and all */
    CHECK_EQ_U64(tamzel_probe(header, sizeof header), TAMZEL_FORMAT_NONE);
    memcpy(header + 26, "KVRM", 4);
    CHECK_EQ_U64(tamzel_probe(header, sizeof header), TAMZEL_FORMAT_NONE);
    memcpy(header + 26, "V.2x", 4); /* byte 29 is the table count, whatever it holds */
    CHECK_EQ_U64(tamzel_probe(header, sizeof header), TAMZEL_FORMAT_V2);
    CHECK_EQ_STR(tamzel_format_name(TAMZEL_FORMAT_V3), "V.3");
    CHECK_EQ_STR(tamzel_format_name(TAMZEL_FORMAT_V2), "V.2");
    CHECK_EQ_STR(tamzel_format_name(TAMZEL_FORMAT_KVRN), "KVRN");
    CHECK_EQ_STR(tamzel_format_name(TAMZEL_FORMAT_PACKED), "packed");
    CHECK_EQ_STR(tamzel_format_name(TAMZEL_FORMAT_NONE), "");
}

static void test_invalid_arguments(void)
{
    tamzel_module* module = (tamzel_module*)&module; /* must come back NULL */
    CHECK_EQ_U64(tamzel_load_memory(NULL, 10, &module), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK(module == NULL);
    CHECK_EQ_U64(tamzel_load_memory("x", 1, NULL), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_load_memory(NULL, 0, &module), TAMZEL_ERROR_EMPTY_FILE);
    CHECK_EQ_U64(tamzel_load_file(NULL, &module), TAMZEL_ERROR_INVALID_ARGUMENT);
    tamzel_module_free(NULL);
}

/* The loader's failures that need the file system's help, each from a real file. */
static void test_file_failures(void)
{
    char dir[] = "/tmp/tamzel-lib-XXXXXX";
    char path[4096];
    tamzel_module* module = NULL;
    int fd;
    if (!CHECK(mkdtemp(dir) != NULL))
        return;

    CHECK_EQ_U64(tamzel_load_file(check_path(path, sizeof path, dir, "missing.vlm"), &module),
                 TAMZEL_ERROR_COULD_NOT_OPEN);
    CHECK_EQ_U64(tamzel_load_file(dir, &module), TAMZEL_ERROR_COULD_NOT_OPEN); /* a directory */
    /* A device has no size to read. */
    CHECK_EQ_U64(tamzel_load_file("/dev/null", &module), TAMZEL_ERROR_CANNOT_DETERMINE_SIZE);

    /* Sparse files of 4 GiB: too large for the format when tagged, and no
     * module without a tag, decided on the header before the size. */
    fd = open(check_path(path, sizeof path, dir, "huge.vlm"), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (CHECK(fd >= 0)) {
        if (CHECK(ftruncate(fd, (off_t)1 << 32) == 0)) {
            CHECK_EQ_U64(tamzel_load_file(path, &module), TAMZEL_ERROR_NOT_A_MODULE);
            CHECK(pwrite(fd, "V.3", 3, 26) == 3);
            CHECK_EQ_U64(tamzel_load_file(path, &module), TAMZEL_ERROR_ILLEGAL_SIZE);
        }
        close(fd);
        unlink(path);
    }

    /* 2 GiB under an address-space limit of 256 MiB: a tagged file's image
     * cannot be had; an untagged one is refused on its header without one.
     * In a child, so the limit stays there. */
    fd = open(check_path(path, sizeof path, dir, "big.vlm"), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (CHECK(fd >= 0)) {
        if (CHECK(ftruncate(fd, (off_t)1 << 31) == 0)) {
            const pid_t child = fork();
            if (child == 0) {
                struct rlimit limit;
                int ok;
                limit.rlim_cur = limit.rlim_max = (rlim_t)256 << 20;
                setrlimit(RLIMIT_AS, &limit);
                ok = tamzel_load_file(path, &module) == TAMZEL_ERROR_NOT_A_MODULE;
                ok = ok && pwrite(fd, "KVRN", 4, 26) == 4;
                ok = ok && tamzel_load_file(path, &module) == TAMZEL_ERROR_NO_MEMORY;
                _exit(ok ? 0 : 1);
            } else {
                int status = 0;
                CHECK(child > 0 && waitpid(child, &status, 0) == child);
                CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
        }
        close(fd);
        unlink(path);
    }
    rmdir(dir);

    /* A kernel attribute file claims a page and gives a few bytes. */
    {
        struct stat info;
        const char* attribute = "/sys/kernel/uevent_seqnum";
        if (stat(attribute, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 64)
            CHECK_EQ_U64(tamzel_load_file(attribute, &module), TAMZEL_ERROR_INCOMPLETE_READ);
        else
            fprintf(stderr, "-- %s not available: the short read goes untested here\n", attribute);
    }
    CHECK(module == NULL);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: probe_load_test FIXTURE_DIR\n");
        return 2;
    }
    fixtures = argv[1];
    CHECK_EQ_STR(tamzel_version(), TAMZEL_EXPECTED_VERSION);
    test_error_texts();
    test_probe_agrees_with_load();
    test_probe_edges();
    test_invalid_arguments();
    test_file_failures();
    return check_finish();
}
