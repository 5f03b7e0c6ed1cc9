// Before a render starts: do its outputs fit? The sizes of raw and WAV files
// are known beforehand; outputs that share a file system are summed and
// compared with what it has free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamzel::cli {

struct PlannedOutput {
    std::string path;
    uint64_t bytes = 0;
};

struct SpaceCheck {
    std::vector<bool> fits; // one per planned output
    std::vector<std::string> messages; // one per file system that is short
};

SpaceCheck checkFreeSpace(const std::vector<PlannedOutput>& outputs);

// "11.2 GB (11234567890 bytes)".
std::string describeBytes(uint64_t bytes);

} // namespace tamzel::cli
