// Fuzz target: any bytes as a module file. Loading either refuses them with
// one of the loader's messages or gives a Module, which then answers every
// query, has its one-pass length scanned and plays up to 300 ticks in stereo
// (the pass and a second after it when the song is shorter; past the first
// second one tick in eight is mixed) and a few in mono. The image is a heap block of exactly the input's size, so any read past
// its end is an AddressSanitizer report.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/module_workout.h"
#include "module/module_file.h"

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "load_play_fuzzer: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tamzel::LoadedModule loaded = tamzel::loadModuleMemory(std::span<const uint8_t>(data, size));
    if (!loaded.ok()) {
        // From memory only these two can happen: no bytes, or no module in them.
        const bool expected = (size == 0 && loaded.error == tamzel::LoadError::EmptyFile) ||
                              (size != 0 && loaded.error == tamzel::LoadError::NotAModule);
        if (!expected || loaded.message().empty())
            fail("unexpected refusal: " + std::string(loaded.message()));
        return 0;
    }
    if (size < tamzel::headerSize)
        fail("a file shorter than the header loaded");
    static constexpr tamzel::workout::Limits limits{
        .ticks = 250, .maxScannedSteps = 256, .monoTicks = 4, .ticksAfterPass = 25, .mixedTicks = 25, .mixEvery = 16};
    if (const std::string failed = tamzel::workout::exercise(*loaded.module, limits); !failed.empty())
        fail(failed);
    return 0;
}
