// The Amiga model's half of a C API renderer: its ticks, widened to 32 bits
// where the caller asked for that.
#include "lib/amiga_head.h"

#include <cstring>

namespace tamzel::lib {

AmigaHead::AmigaHead(Module& module, const AmigaSound& sound, bool widen)
    : renderer(module, sound, &rows), widen_(widen),
      callerFrameBytes_(widen ? sound.channels() * 4 : sound.bytesPerFrame())
{
    if (widen_)
        wide_.resize(size_t(renderer.maxTickBytes()) / 3 * 4);
}

std::span<const uint8_t> AmigaHead::renderTick()
{
    const std::span<const uint8_t> tick = renderer.renderTick();
    if (!widen_)
        return tick;
    const size_t samples = tick.size() / 3;
    for (size_t i = 0; i < samples; ++i) {
        // Little-endian 24 bits into the top of a 32-bit sample, in the
        // machine's own order.
        const uint8_t* in = tick.data() + 3 * i;
        const uint32_t left = uint32_t(in[0]) << 8 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 24;
        const auto sample = int32_t(left);
        std::memcpy(wide_.data() + 4 * i, &sample, 4);
    }
    return {wide_.data(), samples * 4};
}

} // namespace tamzel::lib
