// The native build's loading: everything the unpack layer reads.
#include "lib/loading.h"

#include "unpack/module_source.h"

namespace tamzel::api {

LoadedModule loadFromPath(const char* path) { return loadModulePath(path); }
LoadedModule loadFromBytes(std::span<const uint8_t> bytes) { return loadModuleBytes(bytes); }
bool startsPacked(std::span<const uint8_t> head) { return packedFormOf(head) != PackedForm::None; }

} // namespace tamzel::api
