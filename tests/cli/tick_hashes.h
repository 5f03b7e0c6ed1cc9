// A render as one hash per tick, so two renders compare tick by tick and a
// run of frames can be found in another.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "replay/offline_renderer.h"

namespace tamzel::test {

inline uint64_t hashOf(std::span<const uint8_t> frame)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const uint8_t b : frame)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// One hash per tick of a render from the start, with the voices of the mask heard.
inline std::vector<uint64_t> tickHashes(Module& module, bool stereo, uint64_t ticks, uint32_t voices = 0x0F)
{
    OfflineRenderer renderer(module, stereo);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    renderer.setPlayingVoices(voices);
    std::vector<uint64_t> hashes;
    hashes.reserve(size_t(ticks));
    for (uint64_t t = 0; t < ticks; ++t)
        hashes.push_back(hashOf(renderer.renderTick()));
    return hashes;
}

} // namespace tamzel::test
