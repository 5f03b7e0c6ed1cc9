// What the Tracks window shows, without a window: the headers of a step's
// four tracks (number and transpositions), the rows in tracker notation, which
// rows fill the view so the heard one sits in the middle, and the meters'
// levels. Notes as the song holds them; the headers carry the transpositions
// the engine adds. Any thread (pure functions of the module).
#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "module/module.h"

namespace tamzel {

// Rows shown at once: the heard one and eight either side, blank beyond the track.
inline constexpr int tracksShownRows = 17;

// "Track 12" over "+3 / -2" (sound and note transposition, signed).
QString trackTitle(const Module& module, uint32_t step, int voice);
QString trackTranspositions(const Module& module, uint32_t step, int voice);
// Row `row` of the step's track for voice, "C-2 1 F0A".
QString trackCell(const Module& module, uint32_t step, int voice, int row);
// The track row on view line `line` (0..tracksShownRows-1) with heardRow in
// the middle; outside 0..15 for a blank line.
inline int rowOnLine(int line, uint32_t heardRow) { return int(heardRow) - tracksShownRows / 2 + line; }
// A voice's meter, 0..1 of its height, from its peak (0..128).
inline double meterLevel(uint8_t peak) { return peak >= 128 ? 1.0 : peak / 128.0; }

} // namespace tamzel
