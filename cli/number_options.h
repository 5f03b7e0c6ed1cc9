// Checks for the numeric options of tamzel-cli, made on the text before it is
// converted, so that a value outside its range is a usage error naming the
// option and the range, never a wrapped or non-finite number that would make a
// render or a playback run without end.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>

namespace tamzel::cli {

// A whole number in min..max: "1.5" is not an integer, "-5" and
// "18446744073709551616" are outside the range.
CLI::Validator wholeNumberIn(uint64_t min, uint64_t max);
// A finite decimal number in min..max: "nan" and "inf" are refused.
CLI::Validator finiteNumberIn(double min, double max);

// The ranges the length options share between render and play: as many
// ticks as a billion seconds hold.
inline constexpr double maxSeconds = 1e9;
inline constexpr uint64_t maxTicks = 50'000'000'000;
inline constexpr uint64_t maxLoops = 100000;

// The longest pass a module can hold: each of the 65535 steps a sequence may
// have entered once, 16 rows each, at the slowest speed (255 ticks a row),
// with a step to spare. A start past the end of maxLoops such passes lies past
// the end of every render and every play with a length: a usage error.
inline constexpr uint64_t longestPassTicks = uint64_t(65535 + 1) * 16 * 255;
inline constexpr double maxStartSeconds = double(maxLoops * longestPassTicks / 50);

} // namespace tamzel::cli
