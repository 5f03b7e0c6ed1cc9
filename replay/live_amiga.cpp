// Paula behind the Player: a tick's samples into the device, and the hand
// over of what the voices play between Paula and the Mixer.
#include "replay/live_amiga.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

#include "audio/period_rate.h"
#include "module/module.h"
#include "replay/amiga_renderer.h"

namespace tamzel {

AmigaSound liveSound(const AmigaSound& sound, bool stereo)
{
    AmigaSound live = sound;
    live.format = SampleFormat::S16;
    live.stereo = stereo;
    return live;
}

uint32_t deviceRateFor(const AmigaSound& sound)
{
    return sound.model == SoundModel::Exact ? outputRate : sound.rate;
}

LiveAmiga::LiveAmiga(const Module* module, const AmigaSound& sound)
    : module_(module),
      samples_(new int16_t[size_t(AmigaRenderer::framesInTick(0, sound.rate) + 1) * sound.channels()]())
{
    paula_.emplace(module, sound);
}

void LiveAmiga::emitTick(Mixer& out)
{
    paula_->setPlayingVoices(out.playingChannels());
    const uint32_t frames = AmigaRenderer::framesInTick(ticks_, paula_->sound().rate);
    ticks_ = ticks_ + 1;
    const uint32_t count = frames * paula_->sound().channels();
    // Paula writes little-endian samples; the device takes them in the machine's order.
    paula_->render(frames, reinterpret_cast<uint8_t*>(samples_.get()));
    if constexpr (std::endian::native == std::endian::big)
        for (uint32_t i = 0; i < count; ++i)
            samples_[i] = int16_t(uint16_t(uint16_t(samples_[i]) << 8 | uint16_t(samples_[i]) >> 8));
    out.writeSamples(samples_.get(), count);
}

TickReport LiveAmiga::playTick(Sequencer& sequencer, Mixer& out, PlayerListener* listener)
{
    const TickReport report = sequencer.tick(*paula_);
    if (listener && report.rowRead)
        listener->showStepAndPosition(report.step, report.position);
    emitTick(out);
    if (listener)
        for (int16_t v = 0; v < voiceCount; ++v)
            listener->drawWaveform(v, sequencer.waveform(v).data());
    return report;
}

void LiveAmiga::playSilence(Mixer& out) { emitTick(out); }

void LiveAmiga::takeOver(Mixer& from, const Sequencer& sequencer)
{
    if (from.module() != module_)
        rebuild(from.module());
    paula_->setPlayingVoices(from.playingChannels());
    PaulaState state = paula_->state();
    for (int16_t v = 0; v < voiceCount; ++v) {
        const MixerChannel* channel = from.channel(v);
        PaulaVoice voice;
        voice.run = channel ? *channel : MixerChannel{};
        voice.held = int32_t(voice.run.byteAt(voice.run.readPos)) - 128;
        // What the voice puts on its bus now: the volume below steps from it.
        voice.level = state.voices[size_t(v)].level;
        state.voices[size_t(v)] = voice;
    }
    paula_->setState(state);
    for (int16_t v = 0; v < voiceCount; ++v) {
        const MixerChannel& run = paula_->state().voices[size_t(v)].run;
        // The period the sequencer set last; one an effect changes every
        // tick is set again at the next.
        paula_->setPeriod(v, sequencer.voice(v).period);
        paula_->setVolume(v, run.volume);
    }
}

void LiveAmiga::takeOver(const LiveAmiga& from, const Sequencer& sequencer, Mixer& mixer)
{
    const AmigaSound& was = from.sound();
    const AmigaSound& now = sound();
    if (was.rate != now.rate || from.module_ != mixer.module()) {
        // Other timing: the voices start again from what they read.
        from.handBack(mixer, sequencer);
        takeOver(mixer, sequencer);
        return;
    }
    if (from.module_ != module_)
        rebuild(from.module_);
    PaulaState state = from.paula_->state();
    // A filter of another machine starts from rest; the rest goes on as it was.
    if (was.model != now.model || was.led != now.led)
        state.stage = paula_->state().stage;
    paula_->setState(state);
    paula_->setPlayingVoices(mixer.playingChannels());
    ticks_ = from.ticks_;
}

void LiveAmiga::land(const AmigaSnapshot& at, Sequencer& sequencer)
{
    at.put(sequencer, *paula_);
    ticks_ = at.tick; // the fraction of a frame where a render has it
}

void LiveAmiga::handBack(Mixer& to, const Sequencer& sequencer) const
{
    for (int16_t v = 0; v < voiceCount; ++v) {
        MixerChannel* channel = to.channel(v);
        if (!channel)
            continue;
        const PaulaVoice& voice = paula_->state().voices[size_t(v)];
        const bool left = channel->leftSide;
        *channel = voice.run;
        channel->leftSide = left;
        channel->volume = voice.volume;
        channel->accumulator = 0.0;
        channel->stepLength = stepLengthForRate(rateFromPeriod(sequencer.voice(v).period));
    }
}

void LiveAmiga::restart(const Module* module)
{
    rebuild(module);
    PaulaState state = paula_->state();
    for (int16_t v = 0; v < voiceCount; ++v) {
        const int32_t level = state.voices[size_t(v)].level;
        state.voices[size_t(v)] = PaulaVoice{};
        state.voices[size_t(v)].level = level;
    }
    paula_->setState(state);
    // Each voice's level steps down to silence from what it was.
    for (int16_t v = 0; v < voiceCount; ++v)
        paula_->stopChannel(v);
}

void LiveAmiga::rebuild(const Module* module)
{
    const PaulaState state = paula_->state();
    const AmigaSound sound = paula_->sound();
    const uint32_t voices = state.heard;
    paula_.emplace(module, sound); // in place: nothing allocated
    paula_->setState(state);
    paula_->setPlayingVoices(voices);
    module_ = module;
}

std::array<uint8_t, 4> LiveAmiga::peaks() const
{
    std::array<uint8_t, 4> peaks{};
    for (size_t v = 0; v < peaks.size(); ++v) {
        const int32_t level = paula_->state().voices[v].level; // -128..127 times 0..64
        peaks[v] = uint8_t(std::min<int32_t>(std::abs(level) / 64, 128));
    }
    return peaks;
}

} // namespace tamzel
