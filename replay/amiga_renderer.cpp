// Offline rendering in an Amiga model: the sequencer's tick into Paula, then
// the tick's share of output frames.
#include "replay/amiga_renderer.h"

#include <new>
#include <optional>

#include "module/module.h"

namespace tamzel {

AmigaRenderer::AmigaRenderer(Module& module, const AmigaSound& sound, PlayerListener* listener)
    : module_(module), listener_(listener), paula_(&module, sound), sequencer_(module),
      samples_(size_t(framesInTick(0, sound.rate) + 1) * sound.bytesPerFrame())
{
}

// The builder, declared last, stops and is joined before the index goes.
AmigaRenderer::~AmigaRenderer() = default;

uint32_t AmigaRenderer::framesInTick(uint64_t tick, uint32_t rate)
{
    return uint32_t((tick + 1) * rate / ticksPerSecond - tick * rate / ticksPerSecond);
}

StartResult AmigaRenderer::start()
{
    if (started_)
        return StartResult::Started;
    // Parsed once: another renderer's snapshot builder may be reading it.
    if (!module_.parsed() && module_.parse() != 0)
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
        indexForVoices();
        if (builder_ && builder_->ended())
            builder_.reset(); // built: the thread is gone, only its join is left
        uint64_t fromTick = 0;
        std::optional<TickReport> lastRow;
        {
            // The snapshot hand-over: a build ahead lets go of the index for it.
            std::optional<BuilderThread::Hold> hold;
            if (builder_)
                hold.emplace(*builder_);
            const AmigaSnapshot* from = index_->find(tick, cancel);
            if (!from)
                return false;
            from->put(sequencer_, paula_);
            fromTick = from->tick;
            lastRow = from->lastRow;
        }
        if (listener_ && lastRow)
            listener_->showStepAndPosition(lastRow->step, lastRow->position);
        // The last few ticks as playing them goes, their samples dropped.
        const uint32_t rate = paula_.sound().rate;
        for (uint64_t t = fromTick; t < tick; ++t) {
            const TickReport report = sequencer_.tick(paula_);
            if (listener_ && report.rowRead)
                listener_->showStepAndPosition(report.step, report.position);
            paula_.render(framesInTick(t, rate), samples_.data());
        }
    }
    ticks_ = tick;
    return true;
}

void AmigaRenderer::indexForVoices()
{
    // A snapshot holds what the voices heard put on the buses.
    if (!index_ || index_->voices() != voices_) {
        builder_.reset();
        index_ = std::make_unique<AmigaSeekIndex>(module_, paula_.sound(), voices_);
    }
}

bool AmigaRenderer::buildSeeksAhead(uint64_t until)
{
    if (!started_)
        return false;
    if (builder_)
        return true;
    try {
        indexForVoices();
        index_->reserveSnapshots();
        aheadUntil_ = until;
        auto builder = std::make_unique<BuilderThread>(
            BuilderThread::Ending::WhenBuilt, [this] { return index_->built() <= aheadUntil_; },
            [this](const std::atomic<bool>& interrupt) { (void)index_->find(aheadUntil_, &interrupt); });
        // No thread to be had: the seeks build on demand, as without this.
        if (builder->start())
            builder_ = std::move(builder);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void AmigaRenderer::setPlayingVoices(uint32_t mask)
{
    // The snapshots built so far hold what the voices heard until now put on the buses.
    if ((mask & 0x0Fu) != voices_)
        builder_.reset();
    voices_ = mask & 0x0Fu;
    paula_.setPlayingVoices(voices_);
}

bool AmigaRenderer::takeState(AmigaSnapshot& into) const
{
    if (!started_)
        return false;
    into.take(ticks_, sequencer_, paula_, std::nullopt);
    return true;
}

bool AmigaRenderer::putState(const AmigaSnapshot& state)
{
    if (!started_)
        return false;
    state.put(sequencer_, paula_);
    if (listener_ && state.lastRow)
        listener_->showStepAndPosition(state.lastRow->step, state.lastRow->position);
    ticks_ = state.tick;
    return true;
}

} // namespace tamzel
