// Reading a module file whole into one image and parsing a Module on it.
// Runs on the thread that opens modules; the caller owns what comes back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "module/module.h"

namespace tamzel {

// The whole module file in one block. The Module points into it.
struct ModuleImage {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;

    uint8_t* data() { return bytes.get(); }
    const uint8_t* data() const { return bytes.get(); }
    std::span<const uint8_t> span() const { return {bytes.get(), size_t(size)}; }
};

enum class LoadError {
    None,
    CouldNotOpen,
    EmptyFile,
    CannotDetermineSize,
    IllegalSize,
    NoMemory,
    IncompleteRead,
    NotAModule,
};

// The text the user is shown for each failure.
std::string_view loadErrorText(LoadError error);

struct LoadedModule {
    std::unique_ptr<ModuleImage> image; // released after module
    std::unique_ptr<Module> module;
    LoadError error = LoadError::None;
    // The errno of the system call behind the failure, 0 when none failed
    // (a refused tag, an empty file). Front ends may add its text; the
    // message itself stays the loader's.
    int systemError = 0;
    // What the unpacker found, where the message alone would mislead (an
    // encrypted archive entry, a compressed file that fails its checksum);
    // a static text, empty when there is none.
    std::string_view detail;

    bool ok() const { return error == LoadError::None; }
    std::string_view message() const { return loadErrorText(error); }
};

// Opens, sizes, reads the header and probes it, and only then allocates the
// image and reads the rest. The messages come in this order: could not open,
// empty, cannot determine size, then (after the probe) no module; a file with
// a tag goes on to illegal size, no memory, incomplete read and parse.
LoadedModule loadModuleFile(const char* path);
// The same checks on bytes already in memory (copied into a new image).
LoadedModule loadModuleMemory(std::span<const uint8_t> bytes);

} // namespace tamzel
