// Next and previous in the browser's listing: from the playing module's entry
// to the nearest file that is a module, skipping directories, drives and other
// files, without wrapping at either end. Plain C++ on the UI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/directory_listing.h"

namespace tamzel {

enum class Direction { Next, Previous };

// Whether the file at a path (relative to the current directory) is a module.
using ModuleProbe = std::function<bool(const std::string& name)>;

// The entry a step in `direction` lands on, starting next to `from`; with no
// `from` (the playing module is not listed), the first module from the top
// (Next) or from the bottom (Previous). None when no module lies that way.
std::optional<size_t> neighbourModule(const std::vector<ListEntry>& entries, std::optional<size_t> from,
                                      Direction direction, const ModuleProbe& isModule);

// The file entry that names file (an absolute path): the playing module's.
std::optional<size_t> entryOfFile(const std::vector<ListEntry>& entries, const std::string& file);

// Whether a file is worth opening as a module: its first 512 bytes carry a
// module's tag or a packer's signature, or it is an entry of an archive.
bool isModuleFile(const std::string& name);

} // namespace tamzel
