// A module image taken apart into the module builder's values, so a fuzzer can
// change one field of one record and write the image again with the builder.
// Reading is the inverse of ModuleBuilder::build(): a complete V.3 or KVRN image
// read and written again gives the same bytes; a V.2 image comes back with the
// bytes its old synth records leave unused set to the builder's marker. Parts
// the image cuts short are kept as far as they go and marked incomplete.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/module_builder.h"

namespace tamzel::layout {

// An instrument record as the builder takes it. An all-zero record is a sample
// with no name and no data.
using Record = std::variant<builder::Sample, builder::Synth>;

struct ModuleLayout {
    std::string name;                  // the header's 26 bytes, zeros kept
    builder::Version version = builder::Version::V3;
    std::vector<builder::Step> steps;
    std::vector<builder::Track> tracks; // 1..trackCount, as many as the sequence names
    std::vector<builder::SynthTable> tables;
    std::array<Record, 15> instruments;
    std::vector<uint8_t> trailer;      // bytes after the sample data
    bool complete = true;              // false when the image stopped before an area's end
};

// The image as the builder's values, or nothing when its tag is not one of the
// three versions or it is shorter than the header.
std::optional<ModuleLayout> read(std::span<const uint8_t> image);

// How many bytes toBuilder(layout).build() writes, found without writing them.
size_t imageSize(const ModuleLayout& layout);

// The builder that writes the layout. Every track up to the highest one the
// sequence names is written, so an incomplete image comes out complete.
builder::ModuleBuilder toBuilder(const ModuleLayout& layout);

} // namespace tamzel::layout
