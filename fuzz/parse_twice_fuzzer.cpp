// Fuzz target: parse any bytes twice on the same image. A refused image is left
// as it was; an accepted one comes out of the second parse with every byte of
// the image and every field of the Module as the first parse left them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/module_workout.h"
#include "module/module.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "parse_twice_fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input's size on the heap, so a read or write past it is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(image.get(), data, size);
    tamzel::Module module(image.get(), size);
    if (module.parse() != 0) {
        if (size != 0 && std::memcmp(image.get(), data, size) != 0)
            fail("a refused image was changed");
        if (module.parsed())
            fail("a refused image counts as parsed");
        return 0;
    }
    const std::vector<uint8_t> first(image.get(), image.get() + size);
    const std::string fields = tamzel::workout::describeModule(module);
    if (module.parse() != 0)
        fail("the second parse refused what the first accepted");
    if (std::memcmp(image.get(), first.data(), size) != 0)
        fail("the second parse changed the image");
    if (tamzel::workout::describeModule(module) != fields)
        fail("the second parse gave other fields");
    return 0;
}
