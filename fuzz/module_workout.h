// What the fuzzers and the hostile-file tests do with a module that loaded:
// every query the shell makes, the one-pass length, and a render of a few
// hundred ticks in stereo and in mono through the offline renderer. Each
// returns a description of what went wrong, empty when nothing did; reads
// outside the image are left to AddressSanitizer to catch.
// One thread at a time per Module.
#pragma once

#include <cstdint>
#include <string>

namespace tamzel {
class Module;
}

namespace tamzel::workout {

// Every field of the Module and every query for instrument numbers -1..16,
// as text: two parses that give the same fields give the same text.
std::string describeModule(const Module& module);

// The one-pass length is only scanned for sequences up to this many steps:
// past that a scan may take seconds, which would starve a fuzzer.
inline constexpr uint16_t maxScannedSteps = 256;

struct Limits {
    int ticks = 300;
    uint16_t maxScannedSteps = workout::maxScannedSteps;
};

// Runs the queries, the length scan and both renders; checks that each tick
// gives a whole frame and that the step stays inside the sequence.
std::string exercise(Module& module, Limits limits = {});

} // namespace tamzel::workout
