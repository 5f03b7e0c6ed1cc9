// Where the step playing at a given tick began: the sequencer alone runs from
// the start of the song (no mixing) and notes the ticks that read row 0.
// Any thread; each call works on a Player of its own that opens no device.
#pragma once

#include <cstdint>

namespace tamzel {
class Module;
}

namespace tamzel::lib {

// The last tick at or before `tick` that read row 0 of a step; 0 when no row
// has been read by then. module must be parsed.
uint64_t stepStartAt(const Module& module, uint64_t tick);

} // namespace tamzel::lib
