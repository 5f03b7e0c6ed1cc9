// The length of one pass of the song, found by running the sequencer from the
// start without mixing: the pass ends on the tick that is about to read row 0
// of a step already entered at row 0 earlier in the pass.
#pragma once

#include <cstdint>

namespace tamzel {

class Module;

inline constexpr int ticksPerSecond = 50;

// Ticks before the pass ends; 0 for a module with no steps. module must be parsed.
uint64_t songPassTicks(const Module& module);

} // namespace tamzel
