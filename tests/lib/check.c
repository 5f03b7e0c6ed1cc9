/* The checks' counters and the file helpers of check.h. */
#include "check.h"

/* Keeps the pass and fail totals that the CHECK macros feed through check_report and check_finish
   turns into an exit status, and gives tests path and file helpers. */
int check_passed_count;
int check_failed_count;

int check_report(int ok, const char* file, int line, const char* what)
{
    if (ok) {
        ++check_passed_count;
    } else {
        ++check_failed_count;
        fprintf(stderr, "%s:%d: FAILED: %s\n", file, line, what);
    }
    return ok;
}

int check_finish(void)
{
    printf("%d passed, %d failed\n", check_passed_count, check_failed_count);
    return check_failed_count == 0 ? 0 : 1;
}

const char* check_path(char* buffer, size_t size, const char* dir, const char* name)
{
    snprintf(buffer, size, "%s/%s", dir, name);
    return buffer;
}

/* An empty file gives a non-NULL block with size 0, as the first block is allocated before
   reading. On NULL, size is left unset. */
unsigned char* check_read_file(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    unsigned char* bytes = NULL;
    size_t used = 0, capacity = 0;
    if (!f)
        return NULL;
    for (;;) {
        if (used == capacity) {
            unsigned char* grown;
            /* Starts at 65536 bytes and doubles, so a 100000-byte file ends in a 131072-byte
               block. */
            capacity = capacity ? capacity * 2 : 65536;
            grown = (unsigned char*)realloc(bytes, capacity);
            if (!grown) {
                /* A failed realloc leaves the old block allocated. */
                free(bytes);
                fclose(f);
                return NULL;
            }
            bytes = grown;
        }
        {
            const size_t n = fread(bytes + used, 1, capacity - used, f);
            used += n;
            if (n == 0)
                break;
        }
    }
    fclose(f);
    *size = used;
    return bytes;
}

