// Paula, the Amiga's sound chip, as a renderer of the channel operations:
// each voice plays its bytes at clock / period a second and holds each one
// until the next (the chip's DAC), at a linear volume 0..64, voices 0 and 3
// on the left, 1 and 2 on the right. What plays follows the Mixer's rules
// (runs, loops longer than 2 bytes, stops, a start at byte 0 at once, the
// waveform override); the chip's timing decides only when. The held steps are
// band-limited at the output rate, then the machine's output stage, the
// stereo separation and the sample format. Everything that changes while it
// renders is one value (PaulaState), so a snapshot is a copy.
// One thread at a time (the one that ticks the sequencer into it); nothing is
// allocated after construction.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/amiga_sound.h"
#include "audio/band_limited_step.h"
#include "audio/channels.h"
#include "audio/mixer_channel.h"
#include "audio/output_stage.h"

namespace tamzel {

class Module;

// The chip's DMA fetches one word (two samples) a voice per scan line of
// about 227.5 colour clocks, so a voice cannot be fed faster than a sample
// every 113.75 clocks: shorter periods play at this one.
inline constexpr uint16_t minPaulaPeriod = 113;

struct PaulaVoice {
    MixerChannel run;            // what plays: the run, its loop, the override and the read position
    uint16_t period = 0;         // the register: taken at the next fetch
    int32_t volume = 0;          // 0..64, heard at once
    int32_t held = 0;            // the byte the DAC holds, -128..127
    int32_t level = 0;           // what the voice puts on its bus now: held * volume, or 0
    bool waiting = true;         // no fetch due: stopped, or holding its byte on period 0
    int32_t fetchSample = 0;     // the next fetch: whole output samples from the block's start,
    int64_t fetchFraction = 0;   // and the rest, in 1 / clock of an output sample
    int32_t intervalSamples = 0; // the period being played, in the same two parts
    int64_t intervalFraction = 0;
    uint16_t intervalPeriod = 0; // the period those two were worked out for; 0: none
};

struct PaulaState {
    std::array<PaulaVoice, 4> voices{};
    std::array<StepBus, 2> buses{}; // voices 0 and 3; voices 1 and 2
    OutputStage stage{};            // both sides'
    uint32_t heard = 0x0F;          // the voices heard in the last block
};

class Paula final : public Channels {
public:
    // module is borrowed and must outlive the renderer; sound must be valid
    // (validAmigaSound).
    Paula(const Module* module, const AmigaSound& sound);

    // The channel operations, each at once (at the next sample to be
    // rendered): false, with nothing changed, for a channel outside 0..3 and,
    // for startChannel, an instrument outside 1..15.
    bool startChannel(int16_t channel, uint8_t instrument, uint16_t period, int32_t volume) override;
    bool stopChannel(int16_t channel) override;
    bool setPeriod(int16_t channel, uint16_t period) override;
    bool setVolume(int16_t channel, int32_t volume) override;
    bool setWaveform(int16_t channel, const uint8_t* buffer, uint16_t start, uint16_t length) override;

    // Which voices are heard: bit k set, voice k plays (the others run on
    // unheard). Read once per render; safe to set from another thread.
    void setPlayingVoices(uint32_t mask) { playing_.store(mask, std::memory_order_relaxed); }

    // Renders `frames` frames into out, frames x sound().bytesPerFrame() bytes.
    void render(uint32_t frames, uint8_t* out);

    // Which build of the block renders: with wide, the AVX2 one where the
    // compiler made one and the processor runs it (the default), else the
    // one for any processor. Both give the same bytes. Returns whether the
    // AVX2 build renders.
    bool useWideBuild(bool wide);

    const AmigaSound& sound() const { return sound_; }
    const PaulaState& state() const { return state_; }
    // A state taken from a Paula on the same module and sound. Working
    // waveform buffers it points into must still live.
    void setState(const PaulaState& state) { state_ = state; }

private:
    void renderBlock(int frames, uint8_t* out);
    void renderBlockWide(int frames, uint8_t* out);
    void renderBlockBody(int frames, uint8_t* out);
    void playVoice(int voice, int frames);
    void latchPeriod(PaulaVoice& v);
    // The voice's level brought up to date, with a step at that moment.
    void settle(int voice, int index, int64_t fraction);
    bool validChannel(int16_t channel) const { return channel >= 0 && channel < 4; }

    const Module* module_;
    AmigaSound sound_;
    int64_t clock_;
    float clockInverse_;
    const StepKernel* kernel_;
    bool wide_ = false; // the AVX2 build of the block can run here
    double own_, other_; // stereo weights of a side's own voices and the other side's
    PaulaState state_;
    StepLanes lanes_{}; // a bus's steps while its voices play a block
    std::atomic<uint32_t> playing_{0x0F};
};

} // namespace tamzel
