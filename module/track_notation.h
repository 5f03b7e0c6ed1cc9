// A track row as trackers write it: the note by name and octave, then the
// instrument, the effect command and its parameter in hex ("C-2 1 F0A").
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "module/module.h"

namespace tamzel {

// Note n is the semitone n - 1 above "C-1", the note of period 856, so octaves
// line up with the rows of the period table (note 13 "C-2", note 48 "B-4") and
// go on downwards below note 1 (note -11 "C-0"). Three characters whatever the
// note: an octave below 0 keeps its digit and writes the name in lower case
// ("b-1" is note -12, "c-2" note -35, the table's lowest); octaves 10 and 11,
// which only a note past the table's top reaches, are "A" and "B". 0 is "---".
std::array<char, 3> noteName(int8_t note);

// Nine characters: "C-2 1 F0A", "--- 0 000" for an empty row.
std::string rowNotation(const TrackRow& row);

} // namespace tamzel
