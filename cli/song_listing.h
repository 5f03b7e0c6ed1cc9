// The song as data, for tamzel-cli info --song: the sequence (each step's four
// tracks with their transpositions) and the rows of every track it names, as
// the engine reads them: a step or row past the end of a damaged file reads as
// zeros and track 0 as an empty track. Read through the Module's bounded
// readers only. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/json_layout.h"
#include "module/module.h"

namespace tamzel::cli {

// Every track number the sequence names, each once, in ascending order.
std::vector<uint16_t> namedTracks(const Module& module);

// Step s as four {"track", "soundTranspose", "noteTranspose"}, transpositions signed.
Json stepJson(const Module& module, uint16_t step);
// A track's 16 {"note", "instrument", "effect", "param"}, the note signed.
Json trackJson(const Module& module, uint16_t track);

// The sequence, a line a step, and the named tracks side by side in tracker
// notation, six to a block; no line is wider than 80 columns.
std::string songText(const Module& module);

} // namespace tamzel::cli
