// How the C API reads what it is given. Natively it goes through the unpack
// layer (compressed, crunched and archived modules); the WebAssembly build,
// which has no libarchive or libancient, reads bare modules only.
#pragma once

#include <cstdint>
#include <span>

#include "module/module_file.h"

namespace tamzel::api {

LoadedModule loadFromPath(const char* path);
LoadedModule loadFromBytes(std::span<const uint8_t> bytes);
// Whether the first bytes carry a packer's or an archive's signature.
bool startsPacked(std::span<const uint8_t> head);

} // namespace tamzel::api
