// Making a C API renderer. tamzel_renderer_new builds the seek snapshots
// ahead, so that no seek has to (in an Amiga model on a thread of their own,
// while the caller renders); a renderer that never seeks, only plays on
// from states restored into it (the web player's audio worklet, whose seeks a
// Worker does), is made without them, which saves the time and the memory.
#pragma once

#include <cstdint>

#include "tamzel/tamzel.h"

namespace tamzel::lib {

enum class Snapshots {
    Ahead,       // built now (an Amiga model's: from now on, beside the render)
    OnFirstSeek, // built by the first seek that needs them
};

// tamzel_renderer_new_with_sound's arguments and results (sound NULL: the
// exact mode), and when the exact mode's snapshots are built.
tamzel_error newRenderer(tamzel_module* module, int channels, uint32_t passes, const tamzel_sound* sound,
                         Snapshots snapshots, tamzel_renderer** renderer);

} // namespace tamzel::lib
