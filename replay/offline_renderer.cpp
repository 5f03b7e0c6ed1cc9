// Offline rendering: playback's own tick, driven in a loop by the caller,
// through the capture device into a frame buffer of the renderer's.
#include "replay/offline_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "module/module.h"
#include "replay/playback.h"
#include "replay/song_length.h"

namespace tamzel {

OfflineRenderer::OfflineRenderer(Module& module, bool stereo, PlayerListener* listener)
    : module_(module), stereo_(stereo), listener_(listener), mixer_(&module, makeCaptureAudioDevice(this)),
      sequencer_(module)
{
}

OfflineRenderer::~OfflineRenderer() = default;

StartResult OfflineRenderer::start()
{
    // Opening twice would reset the channels under a render already begun.
    if (started_)
        return StartResult::Started;
    const StartResult opened = openForPlayback(&module_, &mixer_, stereo_);
    started_ = opened == StartResult::Started;
    return opened;
}

std::span<const uint8_t> OfflineRenderer::renderTick()
{
    frameFill_ = 0;
    if (started_)
        playTick(sequencer_, mixer_, listener_, &beforeMix_);
    remixable_ = started_;
    ticks_ = ticks_ + 1;
    return {frame_.data(), frameFill_};
}

std::span<const uint8_t> OfflineRenderer::remixTick()
{
    if (!remixable_)
        return {};
    // Between two ticks nothing touches the waveforms the channels read, so
    // putting the channels back gives the frame's mix exactly as it began.
    beforeMix_.put(mixer_, sequencer_);
    frameFill_ = 0;
    mixer_.renderFrame();
    return {frame_.data(), frameFill_};
}

bool OfflineRenderer::skipToStep(uint16_t step)
{
    if (ticks_ != 0)
        return false;
    const std::optional<uint64_t> before = ticksBeforeStep(module_, step);
    if (!before)
        return false;
    seekTick(*before);
    return true;
}

SeekIndex::Landing OfflineRenderer::findLanding(uint64_t tick, const std::atomic<bool>* cancel)
{
    // The snapshots grow as the index builds on; without memory for more, the
    // seek fails and leaves the renderer as it was (what was built stays).
    try {
        if (!index_)
            index_ = std::make_unique<SeekIndex>(module_);
        return index_->find(tick, cancel);
    } catch (const std::bad_alloc&) {
        return {nullptr, tick};
    }
}

bool OfflineRenderer::prepareSeeks()
{
    if (!started_)
        return false;
    try {
        if (!index_)
            index_ = std::make_unique<SeekIndex>(module_);
        return index_->buildTo(index_->aheadEnd());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool OfflineRenderer::seekTick(uint64_t tick, const std::atomic<bool>* cancel)
{
    if (started_) {
        const SeekIndex::Landing landing = findLanding(tick, cancel);
        if (!landing.from)
            return false;
        remixable_ = false;
        landing.from->put(sequencer_, mixer_);
        if (listener_ && landing.from->lastRow)
            listener_->showStepAndPosition(landing.from->lastRow->step, landing.from->lastRow->position);
        // The last few ticks as playing them would go, without the mix.
        for (uint64_t t = landing.from->tick; t < landing.target; ++t) {
            const TickReport report = sequencer_.tick(mixer_);
            if (listener_ && report.rowRead)
                listener_->showStepAndPosition(report.step, report.position);
            mixer_.skipFrame();
        }
    }
    ticks_ = tick;
    return true;
}

bool OfflineRenderer::takeState(RenderState& into)
{
    if (!started_)
        return false;
    into.take(ticks_, sequencer_, mixer_, std::nullopt);
    return true;
}

bool OfflineRenderer::putState(const RenderState& state)
{
    if (!started_)
        return false;
    remixable_ = false;
    state.put(sequencer_, mixer_);
    if (listener_ && state.lastRow)
        listener_->showStepAndPosition(state.lastRow->step, state.lastRow->position);
    ticks_ = state.tick;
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

} // namespace tamzel
