/* A few checks for the library's C tests: each failure prints where and why
 * and is counted; check_finish prints the totals and gives main's status. */
#ifndef TAMZEL_TESTS_CHECK_H
#define TAMZEL_TESTS_CHECK_H

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern int check_passed_count;
extern int check_failed_count;

/* Counts one check and reports it when it failed; gives ok back. */
int check_report(int ok, const char* file, int line, const char* what);

#define CHECK(cond) check_report((cond) ? 1 : 0, __FILE__, __LINE__, #cond)

#define CHECK_EQ_U64(actual, expected)                                                                              \
    do {                                                                                                            \
        const uint64_t check_a_ = (uint64_t)(actual), check_e_ = (uint64_t)(expected);                              \
        if (!check_report(check_a_ == check_e_, __FILE__, __LINE__, #actual " == " #expected))                      \
            fprintf(stderr, "    got %" PRIu64 ", expected %" PRIu64 "\n", check_a_, check_e_);                     \
    } while (0)

#define CHECK_EQ_STR(actual, expected)                                                                              \
    do {                                                                                                            \
        const char* check_a_ = (actual);                                                                            \
        const char* check_e_ = (expected);                                                                          \
        if (!check_report(check_a_ && strcmp(check_a_, check_e_) == 0, __FILE__, __LINE__,                          \
                          #actual " == " #expected))                                                                \
            fprintf(stderr, "    got \"%s\", expected \"%s\"\n", check_a_ ? check_a_ : "(null)", check_e_);         \
    } while (0)

/* Prints the totals; main's exit status. */
int check_finish(void);
/* path = dir + "/" + name, in a buffer of the caller's. */
const char* check_path(char* buffer, size_t size, const char* dir, const char* name);
/* The whole file in a new block (free it), or NULL. */
unsigned char* check_read_file(const char* path, size_t* size);

#endif
