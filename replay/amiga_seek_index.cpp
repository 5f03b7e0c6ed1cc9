// The Amiga render's snapshots: taken while the index renders ahead, and put
// back into the renderer that seeks.
#include "replay/amiga_seek_index.h"

#include "module/module.h"
#include "replay/amiga_renderer.h"

namespace tamzel {

// The copied chip state still points into the waveforms of from, so each override is matched
// against them and kept as a voice number, leaving the snapshot no pointer into another sequencer.
void AmigaSnapshot::take(uint64_t at, const Sequencer& from, const Paula& chip, const std::optional<TickReport>& row)
{
    tick = at;
    sequencer = from;
    paula = chip.state();
    lastRow = row;
    for (int c = 0; c < voiceCount; ++c) {
        MixerChannel& run = paula.voices[size_t(c)].run;
        waveformVoice[size_t(c)] = -1;
        for (int v = 0; v < voiceCount; ++v)
            if (run.waveOverride == from.waveform(v).data())
                waveformVoice[size_t(c)] = int8_t(v);
        run.waveOverride = nullptr;
    }
}

// Overrides are aimed at the waveforms of into, in a local copy of the chip state, so one snapshot
// can be put back many times.
void AmigaSnapshot::put(Sequencer& into, Paula& chip) const
{
    into = sequencer;
    PaulaState state = paula;
    for (int c = 0; c < voiceCount; ++c)
        if (const int v = waveformVoice[size_t(c)]; v >= 0)
            state.voices[size_t(c)].run.waveOverride = into.waveform(v).data();
    chip.setState(state);
}

AmigaSeekIndex::AmigaSeekIndex(const Module& module, const AmigaSound& sound, uint32_t voices)
    : module_(module), voices_(voices), paula_(&module, sound), sequencer_(std::make_unique<OwnSequencer>(module)),
      scratch_((size_t(AmigaRenderer::framesInTick(0, sound.rate) + 1) * sound.bytesPerFrame() + sizeof(Page) - 1) /
               sizeof(Page))
{
    paula_.setPlayingVoices(voices);
}

// Resumes at cursor_, so a cancelled call loses no work. The pointer returned is good only until a
// later call thins or grows the snapshots.
const AmigaSnapshot* AmigaSeekIndex::find(uint64_t tick, const std::atomic<bool>* cancel)
{
    const uint32_t rate = paula_.sound().rate;
    // Tick itself is rendered too, so its own snapshot exists when it falls on the spacing: a
    // first find(64) keeps 0, 32 and 64.
    while (cursor_ <= tick) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return nullptr;
        if (cursor_ % spacing_ == 0) {
            if (snapshots_.size() == maxSnapshots) {
                // Every other one goes; the spacing doubles.
                size_t kept = 1;
                // At cursor 32768 with spacing 32, 1024 snapshots become 512 at multiples of 64,
                // and the one for 32768 follows as number 512.
                for (size_t i = 2; i < snapshots_.size(); i += 2)
                    snapshots_[kept++] = std::move(snapshots_[i]);
                snapshots_.resize(kept, AmigaSnapshot(module_));
                spacing_ *= 2;
            }
            if (cursor_ % spacing_ == 0) {
                snapshots_.emplace_back(module_);
                // Taken before the tick runs, so it holds the state that tick starts from.
                snapshots_.back().take(cursor_, *sequencer_, paula_, lastRow_);
            }
        }
        const TickReport report = sequencer_->tick(paula_);
        if (report.rowRead)
            lastRow_ = report;
        // The samples are dropped, but rendering them moves Paula's state on.
        paula_.render(AmigaRenderer::framesInTick(cursor_, rate), scratch_.data()->bytes);
        cursor_ = cursor_ + 1;
    }
    // Snapshots lie at multiples of the spacing from tick 0 on.
    const size_t at = std::min<size_t>(size_t(tick / spacing_), snapshots_.size() - 1);
    return &snapshots_[at];
}

} // namespace tamzel
