// The length of one pass of the song, found by following its rows from the
// start (RowWalk), without running the voices: the pass ends on the tick that is about to read row 0
// of a step already entered at row 0 earlier in the pass. Later passes are the
// loop the song falls into: each ends the same way, counting from its own start.
// Any thread; each call walks on its own.
#pragma once

#include <cstdint>
#include <optional>

namespace tamzel {

class Module;

inline constexpr int ticksPerSecond = 50;

// Ticks before the pass ends; 0 for a module with no steps. module must be parsed.
uint64_t songPassTicks(const Module& module);

// Ticks before the end of pass number `passes` (1 = the song once); 0 for
// passes 0 or a module with no steps.
uint64_t songTicksForPasses(const Module& module, uint32_t passes);

// Ticks before the tick that first reads row 0 of step, the frame a render
// starting at that step begins with. None when the song never enters the step
// at row 0 (it lies outside the sequence, or no jump leads to it): the order
// of steps depends on the step alone, so what the first pass misses is never
// played.
std::optional<uint64_t> ticksBeforeStep(const Module& module, uint16_t step);

// The tick on which the step playing at `tick` read its row 0: the last tick
// at or before `tick` that read a row 0; 0 when none has by then. A seek to a
// time lands there. A tick in a later pass is mapped onto its match in the
// second, so any tick is found within two passes of rows.
uint64_t stepStartTick(const Module& module, uint64_t tick);

} // namespace tamzel
