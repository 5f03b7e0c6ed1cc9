// Taking, restoring and comparing a render's state.
#include "replay/render_state.h"

namespace tamzel {

// Moves a render's state out of one sequencer and Mixer and into another pair. The one thing that
// can't be copied as it stands is a channel's pointer to a voice's working waveform, so taking
// turns it into a voice number and putting turns it back. The comparisons work on states already
// taken, whose pointers are cleared.
void MixerChannelState::take(Mixer& mixer, const Sequencer& sequencer)
{
    for (int16_t c = 0; c < voiceCount; ++c) {
        const MixerChannel* channel = mixer.channel(c);
        MixerChannel& kept = channels[size_t(c)];
        kept = channel ? *channel : MixerChannel{};
        waveformVoice[size_t(c)] = -1;
        // Matched by address, so sequencer must be the one the channels play from; a copy's
        // waveforms wouldn't match. With voice 2's waveform in use this gives 2, otherwise -1
        // stays.
        for (int v = 0; v < voiceCount; ++v)
            if (kept.waveOverride == sequencer.waveform(v).data())
                waveformVoice[size_t(c)] = int8_t(v);
        kept.waveOverride = nullptr;
    }
}

void MixerChannelState::put(Mixer& mixer, const Sequencer& sequencer) const
{
    for (int16_t c = 0; c < voiceCount; ++c) {
        MixerChannel* channel = mixer.channel(c);
        if (!channel)
            continue;
        // Saved first, because the assignment overwrites the whole channel, side included.
        const bool side = channel->leftSide;
        *channel = channels[size_t(c)];
        channel->leftSide = side;
        // With -1 the override stays null, as take left it.
        if (const int v = waveformVoice[size_t(c)]; v >= 0)
            channel->waveOverride = sequencer.waveform(v).data();
    }
}

namespace {

// A field that affects the sound but is missing here would let SeekIndex see a repeat too early.
// data is compared by address, so both states must be over the same module image.
bool sameChannel(const MixerChannel& a, const MixerChannel& b)
{
    return a.data == b.data && a.dataAvailable == b.dataAvailable && a.waveOverrideStart == b.waveOverrideStart &&
           a.waveOverrideLength == b.waveOverrideLength && a.length == b.length && a.loopStart == b.loopStart &&
           a.loopLength == b.loopLength && a.volume == b.volume && a.readPos == b.readPos && a.active == b.active &&
           a.accumulator == b.accumulator && a.stepLength == b.stepLength;
}

bool sameSequencer(const Sequencer& a, const Sequencer& b)
{
    if (a.step() != b.step() || a.position() != b.position() || a.jumpStep() != b.jumpStep() ||
        a.speed() != b.speed() || a.tickCounter() != b.tickCounter() || a.arpeggioPhase() != b.arpeggioPhase() ||
        a.vibratoPhase() != b.vibratoPhase())
        return false;
    for (int v = 0; v < voiceCount; ++v)
        if (!(a.voice(v) == b.voice(v)) || a.waveform(v) != b.waveform(v))
            return false;
    return true;
}

} // namespace

bool MixerChannelState::sameAs(const MixerChannelState& other) const
{
    if (waveformVoice != other.waveformVoice)
        return false;
    for (size_t c = 0; c < channels.size(); ++c)
        if (!sameChannel(channels[c], other.channels[c]))
            return false;
    return true;
}

void RenderState::take(uint64_t at, const Sequencer& from, Mixer& mixer, const std::optional<TickReport>& row)
{
    tick = at;
    sequencer = from;
    lastRow = row;
    // Uses from, not the copy just made: the channels point into from's waveforms.
    channels.take(mixer, from);
}

void RenderState::put(Sequencer& into, Mixer& mixer) const
{
    into = sequencer;
    // Passing into makes the channels read its own waveforms, not this snapshot's.
    channels.put(mixer, into);
}

bool RenderState::sameAs(const RenderState& other) const
{
    return sameSequencer(sequencer, other.sequencer) && channels.sameAs(other.channels);
}

} // namespace tamzel
