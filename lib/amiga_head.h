// A C API renderer's half in an Amiga model: the Amiga renderer with its row
// tracker, and the tick's samples in the caller's sample format. The caller's
// 32-bit integers are the renderer's 24-bit samples widened, left-justified;
// its 16-bit samples and floats are the renderer's own bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/amiga_sound.h"
#include "lib/row_tracker.h"
#include "replay/amiga_renderer.h"

namespace tamzel::lib {

struct AmigaHead {
    // sound is valid (validAmigaSound); widen: hand out 32-bit integers from
    // its S24 samples. Allocates the tick's buffers.
    AmigaHead(Module& module, const AmigaSound& sound, bool widen);

    // The next tick's samples as the caller takes them, valid until the next call.
    std::span<const uint8_t> renderTick();
    // Bytes of one frame as the caller takes them.
    uint32_t callerFrameBytes() const { return callerFrameBytes_; }

    RowTracker rows; // declared first: the renderer reports into it
    AmigaRenderer renderer;

private:
    bool widen_;
    uint32_t callerFrameBytes_;
    std::vector<uint8_t> wide_;
};

// Sample frames of the first `tick` ticks at rate: the sum of
// AmigaRenderer::framesInTick over them, without overflow for any tick.
constexpr uint64_t framesBeforeTick(uint64_t tick, uint32_t rate)
{
    constexpr uint32_t perSecond = AmigaRenderer::ticksPerSecond;
    return tick / perSecond * rate + tick % perSecond * rate / perSecond;
}

} // namespace tamzel::lib
