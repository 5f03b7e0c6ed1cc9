// Offline rendering: the Player's own tick, driven in a loop by the caller,
// through the capture device into a frame buffer of the renderer's.
#include "replay/offline_renderer.h"

#include <algorithm>
#include <cstring>

#include "module/module.h"
#include "replay/song_length.h"

namespace tamzel {

OfflineRenderer::OfflineRenderer(Module& module, bool stereo, PlayerListener* listener)
    : module_(module), stereo_(stereo), listener_(listener),
      player_(&module, this, stereo, makeCaptureAudioDevice(this))
{
}

OfflineRenderer::~OfflineRenderer() { player_.stop(); }

int OfflineRenderer::start() { return player_.startOffline(); }

std::span<const uint8_t> OfflineRenderer::renderTick()
{
    frameFill_ = 0;
    player_.tick();
    ticks_ = ticks_ + 1;
    return {frame_.data(), frameFill_};
}

bool OfflineRenderer::skipToStep(uint16_t step)
{
    // The sequencer alone finds the tick; the frames before it are mixed and
    // dropped, since the channels' positions carry over into the step.
    if (ticks_ != 0)
        return false;
    const std::optional<uint64_t> before = ticksBeforeStep(module_, step);
    if (!before)
        return false;
    while (ticks_ < *before)
        renderTick();
    return true;
}

void OfflineRenderer::append(const uint8_t* bytes, size_t length)
{
    // The Mixer hands over one frame per tick; a device that split it would
    // still land in order in the one buffer.
    const size_t n = std::min(length, frame_.size() - frameFill_);
    std::memcpy(frame_.data() + frameFill_, bytes, n);
    frameFill_ += n;
}

void OfflineRenderer::showStepAndPosition(uint32_t step, uint32_t position)
{
    if (listener_)
        listener_->showStepAndPosition(step, position);
}

void OfflineRenderer::drawWaveform(int16_t voice, const uint8_t* buffer)
{
    if (listener_)
        listener_->drawWaveform(voice, buffer);
}

} // namespace tamzel
