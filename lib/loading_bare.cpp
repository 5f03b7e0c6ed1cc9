// The WebAssembly build's loading: bare modules, through the core's loader.
#include "lib/loading.h"

namespace tamzel::api {

LoadedModule loadFromPath(const char* path) { return loadModuleFile(path); }
LoadedModule loadFromBytes(std::span<const uint8_t> bytes) { return loadModuleMemory(bytes); }
bool startsPacked(std::span<const uint8_t>) { return false; }

} // namespace tamzel::api
