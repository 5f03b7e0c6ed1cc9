// Landing an Amiga render: the last snapshot before the tick, then the ticks
// up to it played as a render plays them, their samples dropped.
#include "replay/amiga_landing.h"

#include "replay/amiga_renderer.h"

namespace tamzel {

AmigaLanding::AmigaLanding(const Module& module, const AmigaSound& sound, uint32_t voices)
    : index_(module, sound, voices), sequencer_(std::make_unique<Sequencer>(module)), paula_(&module, sound),
      scratch_(size_t(AmigaRenderer::framesInTick(0, sound.rate) + 1) * sound.bytesPerFrame())
{
    paula_.setPlayingVoices(voices);
}

bool AmigaLanding::land(uint64_t tick, AmigaSnapshot& out, const std::atomic<bool>* cancel)
{
    const AmigaSnapshot* from = index_.find(tick, cancel);
    if (!from)
        return false;
    from->put(*sequencer_, paula_);
    std::optional<TickReport> row = from->lastRow;
    const uint32_t rate = paula_.sound().rate;
    for (uint64_t t = from->tick; t < tick; ++t) {
        if (const TickReport report = sequencer_->tick(paula_); report.rowRead)
            row = report;
        paula_.render(AmigaRenderer::framesInTick(t, rate), scratch_.data());
    }
    out.take(tick, *sequencer_, paula_, row);
    return true;
}

bool sameSound(const AmigaSound& a, const AmigaSound& b)
{
    return a.model == b.model && a.led == b.led && a.separation == b.separation && a.clock == b.clock &&
           a.rate == b.rate && a.format == b.format && a.stereo == b.stereo;
}

} // namespace tamzel
