// The replay state of one module as a value: the step, the row and the tick
// counters, the speed, the four voices with their synth units and their
// working waveforms. tick() advances it by one tick and says what it does to
// the sound through the channel operations, nothing else: a Player drives it
// into its Mixer, a scan into no channels, a test into a recording.
// A copy is an independent replay from the same point. One thread ticks it;
// the step alone may also be changed by another thread (see SharedStep).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/channels.h"

namespace tamzel {

class Module;

struct VoiceState {
    int8_t note = 0;
    uint8_t instrument = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t effectParam = 0;
    int8_t autoSlide = 0;
    uint8_t autoArpeggio = 0;
    uint8_t vibratoDepth = 0;
    uint8_t volume = 0;
    uint16_t adsrIndex = 0;
    uint16_t egIndex = 0;
    uint16_t modIndex = 0;
    uint16_t lfoIndex = 0;
    uint8_t adsrCountdown = 0;
    uint8_t egCountdown = 0;
    uint8_t modCountdown = 0;
    uint8_t lfoCountdown = 0;
    uint8_t fxCountdown = 0;
    uint8_t adsrControl = 0;
    uint8_t lfoControl = 0;
    uint8_t egControl = 0;
    uint8_t modControl = 0;
    uint8_t fxControl = 0;
    uint8_t restart = 0;
    uint8_t newNote = 0;

    bool operator==(const VoiceState&) const = default;
};

using Waveform = std::array<uint8_t, 32>;

// The step: the one value the user-interface thread changes while the worker
// ticks. Each side reads it, computes and writes it back, so a press made
// between the worker's read and its write may be lost; that is how the
// player has always behaved, and no lock is worth more than it. Copies take
// the value as it is.
class SharedStep {
public:
    SharedStep() = default;
    SharedStep(const SharedStep& other) : value_(other.load()) {}
    SharedStep& operator=(const SharedStep& other)
    {
        store(other.load());
        return *this;
    }
    int32_t load() const { return value_.load(std::memory_order_relaxed); }
    void store(int32_t value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> value_{0};
};

// What a tick did that a driver reports to the shell: whether it read a row,
// and which (the step and row as they stood just before it was read).
struct TickReport {
    bool rowRead = false;
    uint32_t step = 0;
    uint32_t position = 0;
};

class Sequencer {
public:
    // module is borrowed, must be parsed before the first tick and outlive
    // every tick. The waveforms start as silence.
    explicit Sequencer(const Module& module);

    // One tick: the per-tick effects and synth units of every voice, and every
    // `speed` ticks a row with its note starts, then the row and step advance.
    // The channels keep pointers into this value's waveforms (setWaveform), so
    // the value must stay where it is while they play.
    TickReport tick(Channels& channels);

    // "+" and "-": the next or previous step, wrapping at either end of the
    // sequence. Safe on another thread than the one that ticks.
    void stepForward();
    void stepBack();

    int32_t step() const { return step_.load(); }
    void setStep(int32_t step) { step_.store(step); }
    int32_t position() const { return position_; }
    int32_t jumpStep() const { return jumpStep_; }
    int16_t speed() const { return speed_; }
    int16_t tickCounter() const { return tickCounter_; }
    int16_t arpeggioPhase() const { return arpeggioPhase_; }
    int16_t vibratoPhase() const { return vibratoPhase_; }
    // The counters together, to carry a replay over to another copy of the
    // engine; setCounters takes values counters() gave.
    struct Counters {
        int32_t step = 0;
        int32_t position = 0;
        int32_t jumpStep = -1;
        int16_t speed = 6;
        int16_t tickCounter = 0;
        int16_t arpeggioPhase = 0;
        int16_t vibratoPhase = 0;
    };
    Counters counters() const
    {
        return {step(), position_, jumpStep_, speed_, tickCounter_, arpeggioPhase_, vibratoPhase_};
    }
    void setCounters(const Counters& c)
    {
        step_.store(c.step);
        position_ = c.position;
        jumpStep_ = c.jumpStep;
        speed_ = c.speed;
        tickCounter_ = c.tickCounter;
        arpeggioPhase_ = c.arpeggioPhase;
        vibratoPhase_ = c.vibratoPhase;
    }
    // The voices and waveforms are plain state: a test may set them up.
    VoiceState& voice(int i) { return voices_[size_t(i)]; }
    const VoiceState& voice(int i) const { return voices_[size_t(i)]; }
    Waveform& waveform(int i) { return waveforms_[size_t(i)]; }
    const Waveform& waveform(int i) const { return waveforms_[size_t(i)]; }
    const Module& module() const { return *module_; }

private:
    // sequencer.cpp
    void tickEffects(Channels& channels);
    void applyArpeggio(Channels& channels, int voice, uint8_t offsets);
    void applySlide(Channels& channels, int voice, int8_t delta);
    void applyVibrato(Channels& channels, int voice);
    void decodeRow(Channels& channels);
    void triggerNotes(Channels& channels);
    // Copies the 32 bytes at an image offset (a synth table) into buffer; bytes
    // past the end of the image read 128.
    void copyWaveformBytes(Waveform& buffer, uint64_t waveform) const;
    // synth.cpp: the synth units of one voice for one tick.
    void modulateSynth(Channels& channels, int voice);

    const Module* module_;
    int32_t position_ = 0;
    SharedStep step_;
    int32_t jumpStep_ = -1;
    int16_t speed_ = 6;
    int16_t tickCounter_ = 0;
    int16_t arpeggioPhase_ = 0;
    int16_t vibratoPhase_ = 0;
    std::array<VoiceState, 4> voices_{};
    std::array<Waveform, 4> waveforms_;
};

} // namespace tamzel
