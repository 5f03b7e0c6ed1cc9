// Amiga packers through libancient: the whole crunched block in, the unpacked
// bytes out, within unpackLimit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "module/module_file.h"

namespace tamzel {

// LoadError::None with out filled; IllegalSize past the limit; IncompleteRead
// for data the packer's decoder refuses; NoMemory.
LoadError decrunch(std::span<const uint8_t> crunched, std::vector<uint8_t>& out);

} // namespace tamzel
