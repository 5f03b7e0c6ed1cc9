// A small PowerPacker ("PP20") cruncher, so tests and fuzz seeds can make
// crunched modules without an Amiga. It aims at streams the decrunchers accept,
// not at the best ratio: a greedy match search over a hash chain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamzel::pp20 {

// Bit widths of the match offsets of the four length classes. Decrunchers
// know five sets, from the fastest to the best packing, and refuse others.
using OffsetWidths = std::array<uint8_t, 4>;
inline constexpr std::array<OffsetWidths, 5> knownWidths{{
    {9, 9, 9, 9}, {9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}}};
inline constexpr OffsetWidths defaultWidths = knownWidths[4];

// The crunched file: "PP20", the four widths, the bit stream (whole 32-bit
// words) and its trailer. Nothing for an empty input, one of 2^24 bytes or
// more (the trailer holds the length in 24 bits), or widths of no known set.
std::optional<std::vector<uint8_t>> crunch(std::span<const uint8_t> data,
                                           const OffsetWidths& widths = defaultWidths);

} // namespace tamzel::pp20
