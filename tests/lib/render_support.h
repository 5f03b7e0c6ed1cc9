/* Rendering helpers shared by the C tests: load a fixture, render a renderer
 * to its end in pieces of given sizes, and compare byte streams. */
#ifndef TAMZEL_TESTS_RENDER_SUPPORT_H
#define TAMZEL_TESTS_RENDER_SUPPORT_H

#include "check.h"
#include "tamzel/tamzel.h"

/* A loaded fixture, or NULL with the reason on standard error. */
tamzel_module* load_fixture(const char* dir, const char* name);
/* A renderer for module, or NULL. */
tamzel_renderer* new_renderer(tamzel_module* module, int channels, uint32_t passes);
/* Renders until tamzel_render gives 0, cycling through the piece sizes, and
 * checks that every call but the last two filled its piece. Returns the bytes
 * (free them) and their count in *size; NULL on failure. */
unsigned char* render_to_end(tamzel_renderer* renderer, const size_t* pieces, size_t piece_count, size_t* size);
/* The same in pieces of 1 MiB. */
unsigned char* render_whole(tamzel_renderer* renderer, size_t* size);
/* Whether the two byte runs are equal, reporting the first difference. */
int same_bytes(const unsigned char* a, size_t a_size, const unsigned char* b, size_t b_size, const char* what);

#endif
