// Offline rendering in an Amiga model: the sequencer's tick into Paula, then
// the tick's share of output frames.
#include "replay/amiga_renderer.h"

#include "module/module.h"

namespace tamzel {

AmigaRenderer::AmigaRenderer(Module& module, const AmigaSound& sound, PlayerListener* listener)
    : module_(module), listener_(listener), paula_(&module, sound), sequencer_(module),
      samples_(size_t(framesInTick(0, sound.rate) + 1) * sound.bytesPerFrame())
{
}

uint32_t AmigaRenderer::framesInTick(uint64_t tick, uint32_t rate)
{
    return uint32_t((tick + 1) * rate / ticksPerSecond - tick * rate / ticksPerSecond);
}

StartResult AmigaRenderer::start()
{
    if (started_)
        return StartResult::Started;
    if (module_.parse() != 0)
        return StartResult::NotAModule;
    started_ = true;
    return StartResult::Started;
}

std::span<const uint8_t> AmigaRenderer::renderTick()
{
    size_t length = 0;
    if (started_) {
        const TickReport report = sequencer_.tick(paula_);
        if (listener_ && report.rowRead)
            listener_->showStepAndPosition(report.step, report.position);
        const uint32_t frames = framesInTick(ticks_, paula_.sound().rate);
        paula_.render(frames, samples_.data());
        length = size_t(frames) * paula_.sound().bytesPerFrame();
        if (listener_)
            for (int16_t v = 0; v < voiceCount; ++v)
                listener_->drawWaveform(v, sequencer_.waveform(v).data());
    }
    ticks_ = ticks_ + 1;
    return {samples_.data(), length};
}

bool AmigaRenderer::seekTick(uint64_t tick, const std::atomic<bool>* cancel)
{
    if (started_) {
        // A snapshot holds what the voices heard put on the buses.
        if (!index_ || index_->voices() != voices_)
            index_ = std::make_unique<AmigaSeekIndex>(module_, paula_.sound(), voices_);
        const AmigaSnapshot* from = index_->find(tick, cancel);
        if (!from)
            return false;
        from->put(sequencer_, paula_);
        if (listener_ && from->lastRow)
            listener_->showStepAndPosition(from->lastRow->step, from->lastRow->position);
        // The last few ticks as playing them goes, their samples dropped.
        const uint32_t rate = paula_.sound().rate;
        for (uint64_t t = from->tick; t < tick; ++t) {
            const TickReport report = sequencer_.tick(paula_);
            if (listener_ && report.rowRead)
                listener_->showStepAndPosition(report.step, report.position);
            paula_.render(framesInTick(t, rate), samples_.data());
        }
    }
    ticks_ = tick;
    return true;
}

} // namespace tamzel
