// Fuzz target: the packed path. Any bytes go through the loader that unpacks
// compressed files, archives and crunched data; or, by the first byte's choice,
// the rest is crunched by our PP20 cruncher and then cut short, so damaged but
// well-formed streams reach the decruncher too. Whatever loads must be a parsed
// module within the bound; whatever fails must say why with a loader message.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "tools/pp20_cruncher.h"
#include "unpack/module_source.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "unpack_fuzzer: %s\n", what);
    std::abort();
}

void check(const tamzel::LoadedModule& loaded)
{
    if (loaded.ok()) {
        if (!loaded.image || !loaded.module || !loaded.module->parsed())
            fail("a load that succeeded without a parsed module");
        if (loaded.image->size > tamzel::unpackLimit)
            fail("a module larger than the bound");
    } else if (loaded.message().empty()) {
        fail("a failure without a message");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    if (size < 2 || (data[0] & 3) != 3) {
        check(tamzel::loadModuleBytes(input));
        return 0;
    }
    const auto crunched = tamzel::pp20::crunch(input.subspan(2), tamzel::pp20::knownWidths[data[1] % 5]);
    if (!crunched)
        return 0;
    std::vector<uint8_t> cut = *crunched;
    // data[1] / 5 chooses how much of the stream to keep: all of it, or a
    // part with the trailer put back on.
    const size_t keep = data[1] / 5;
    if (keep != 0 && cut.size() > 12) {
        const size_t streamEnd = cut.size() - 4;
        const size_t at = 8 + (streamEnd - 8) * keep / 52;
        cut.erase(cut.begin() + std::ptrdiff_t(at), cut.begin() + std::ptrdiff_t(streamEnd));
    }
    check(tamzel::loadModuleBytes(cut));
    return 0;
}
