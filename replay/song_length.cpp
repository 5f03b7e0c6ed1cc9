// Placeholder until the sequencer exists.
#include "replay/song_length.h"

namespace tamzel {

uint64_t songPassTicks(const Module&) { return 0; }

} // namespace tamzel
