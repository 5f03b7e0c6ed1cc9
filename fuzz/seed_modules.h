// Modules that exercise every part of the format, written with the module
// builder: the fuzzers' seed corpus and the hostile-file tests' starting point.
// Pure functions of nothing; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/module_builder.h"

namespace tamzel::seeds {

struct Seed {
    std::string name; // a file name: letters, digits, '-' and '.'
    std::vector<uint8_t> bytes;
};

// One module with two samples (looped and one-shot), a sample of length 0,
// three synths with every unit on, four synth tables, every effect command and
// transpositions, in the given version. About 1.5 KB.
builder::ModuleBuilder allFeatures(builder::Version version = builder::Version::V3);

// allFeatures in every version; one module per effect command 0..15, per
// synth unit and per FX type 0..6; and a few shapes at the edges (no steps,
// track 0 only, a loop past the sample, a trailer after the data).
std::vector<Seed> seedModules();

} // namespace tamzel::seeds
