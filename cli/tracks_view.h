// tamzel-cli play --tracks: the step heard as a tracker shows it, the four
// tracks' rows around the row heard (kept in the middle), a level meter per
// voice, fitted to the terminal's size. Pure text; the play loop draws it.
// Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/module.h"
#include "replay/heard_trail.h"

namespace tamzel::cli {

struct TracksScreen {
    int columns = 80;
    int lines = 24;
};

// The lines to draw (none wider than screen.columns, at most screen.lines of
// them): a status line, the tracks' headers (number and transpositions), the
// meters, then the rows, the heard one marked. voices: bit v, voice v heard.
std::vector<std::string> tracksView(const Module& module, const FrameFacts& heard, uint32_t voices,
                                    const std::string& status, TracksScreen screen);

} // namespace tamzel::cli
