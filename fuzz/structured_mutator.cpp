// libFuzzer's custom mutator for the targets that take a whole module: most
// of the time the input is read as a module, changed in one to three fields
// and written again with the module builder; inputs that are no module or
// would grow too large, and one call in eight at random, go to
// libFuzzer's own byte mutation, so the tag checks and cut-off images keep
// their share.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/module_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    tamzel::mutator::Random random(seed);
    if (random() % 8 != 0) {
        if (auto layout = tamzel::layout::read(std::span<const uint8_t>(data, size))) {
            const unsigned changes = 1 + unsigned(random() % 3);
            for (unsigned c = 0; c < changes; ++c)
                tamzel::mutator::mutate(*layout, random);
            // A byte-mutated track number can ask for thousands of tracks:
            // such an input is left to byte mutation before anything is written.
            const size_t bytes = tamzel::layout::imageSize(*layout);
            if (bytes <= maxSize && bytes <= tamzel::mutator::maxImage) {
                const std::vector<uint8_t> image = tamzel::layout::toBuilder(*layout).build();
                std::memcpy(data, image.data(), image.size());
                return image.size();
            }
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
