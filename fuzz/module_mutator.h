// Changes to a module as a module: one header count, sequence entry, row,
// instrument field, synth table or sample byte at a time, chosen so the result
// still parses and the change lands where the replay reads it. The fuzz targets
// that take whole modules use it as libFuzzer's custom mutator, with byte
// mutation for everything that is not a module or does not fit.
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <random>

#include "fuzz/module_layout.h"

namespace tamzel::mutator {

using Random = std::minstd_rand;

// One structural change to layout, picked by random. Returns what it changed,
// for the mutator's own tests ("row", "synth field", ...).
const char* mutate(layout::ModuleLayout& layout, Random& random);

// Largest image the mutator writes: past this it leaves the input to byte
// mutation, so a run of growing changes cannot swell every input.
inline constexpr size_t maxImage = 64 * 1024;

} // namespace tamzel::mutator
