// What the fuzzers and the hostile-file tests do with a module that loaded:
// every query the shell makes, the one-pass length, and a render of a few
// hundred ticks in stereo and in mono through playback's own tick. Each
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
    // The mono render plays the same replay as the stereo one and differs only
    // in how the mixer lays out the frame, so a few ticks of it show that
    // layout; -1 renders as many as in stereo.
    int monoTicks = -1;
    // When not -1 the stereo render ends this many ticks after the first pass
    // (if that comes before `ticks`): what follows is the song again from
    // where it loops, which the pass has shown already, save for the voices
    // still sounding into it. The one-pass scan then runs only for songs whose
    // pass the render saw end, and must agree with it.
    int ticksAfterPass = -1;
    // Past the first `mixedTicks` ticks only every `mixEvery`-th tick is mixed;
    // the others run the sequencer alone. The replay reads nothing back from
    // the mixer, so it goes through the same states; the mixer's channels fall
    // behind where a full render has them, as at a lower rate, which the
    // mixer's own differential target covers sample by sample.
    int mixedTicks = -1; // -1: every tick is mixed
    int mixEvery = 1;
};

// Runs the queries, the length scan and both renders; checks that each tick
// gives a whole frame, that the step stays inside the sequence and that the
// scan's pass ends where the render's does.
std::string exercise(Module& module, Limits limits = {});

} // namespace tamzel::workout
