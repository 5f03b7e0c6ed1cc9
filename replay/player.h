// The replay object for one loaded Module: sequencer state, four voices and
// their synth waveforms, the Mixer, and a worker thread that runs one tick per
// pass (timer wait, sequencer tick, frame, waveforms to the shell).
// Construction, start, stepping, stop and destruction: the UI thread.
// tick() and everything it calls: the worker thread (or an offline driver).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "replay/periodic_timer.h"
#include "replay/player_listener.h"
#include "replay/worker_thread.h"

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
};

using Waveform = std::array<uint8_t, 32>;

class Player : public WorkerThread {
public:
    // module and window are borrowed (window may be null); device is handed to the Mixer.
    Player(Module* module, PlayerListener* window, bool stereo, std::unique_ptr<AudioDevice> device);
    ~Player() override;

    // 0 playing; 1 the Module failed its check; 2 the sound device did not open;
    // 3 no mixer, timer event, timer or worker thread.
    int start();
    // Start for a driver that calls tick() itself: the Module's check, the Mixer
    // opened and the channel sides set, but no timer and no thread. Same codes.
    int startOffline();
    int stop();
    void stepForward();
    void stepBack();
    void tick() override;

    // The sequencer (sequencer.cpp).
    void sequencerTick();
    void tickEffects();
    void applyArpeggio(int voice, uint8_t offsets);
    void applySlide(int voice, int8_t delta);
    void applyVibrato(int voice);
    void decodeRow();
    void triggerNotes();
    // The synth units of one voice for one tick (synth.cpp).
    void modulateSynth(int voice);

    // State, read by drivers and tests.
    int32_t step() const { return step_.load(std::memory_order_relaxed); }
    void setStep(int32_t step) { step_.store(step, std::memory_order_relaxed); }
    int32_t position() const { return position_; }
    int32_t jumpStep() const { return jumpStep_; }
    int16_t speed() const { return speed_; }
    int16_t tickCounter() const { return tickCounter_; }
    int16_t arpeggioPhase() const { return arpeggioPhase_; }
    int16_t vibratoPhase() const { return vibratoPhase_; }
    VoiceState& voice(int i) { return voices_[size_t(i)]; }
    const VoiceState& voice(int i) const { return voices_[size_t(i)]; }
    Waveform& waveform(int i) { return waveforms_[size_t(i)]; }
    Mixer* mixer() const { return mixer_.get(); }
    const Module* module() const { return module_; }
    bool stereo() const { return stereo_; }
    uint32_t timerId() const { return timerId_; }

protected:
    void onThreadStart() override;
    // Starts the periodic timer that signals target; its id, 0 when it failed.
    // Tests replace it to make the timer fail or stay silent.
    virtual uint32_t startTimer(Event* target);

private:
    // Copies the 32 bytes at an image offset (a synth table) into buffer; bytes
    // past the end of the image read 128.
    void copyWaveformBytes(Waveform& buffer, uint64_t waveform) const;
    // One step of a table unit's index: wraps to 0 at length, ending a one-shot.
    static void advanceUnitIndex(uint16_t& index, uint16_t length, uint8_t& control);

    Module* module_;
    std::unique_ptr<Mixer> mixer_;
    PlayerListener* window_;
    int32_t position_ = 0;
    std::atomic<int32_t> step_{0};
    int32_t jumpStep_ = -1;
    int16_t speed_ = 6;
    int16_t tickCounter_ = 0;
    int16_t arpeggioPhase_ = 0;
    int16_t vibratoPhase_ = 0;
    std::array<VoiceState, 4> voices_{};
    std::array<Waveform, 4> waveforms_;
    PeriodicTimer timer_;
    uint32_t timerId_ = 0;
    std::unique_ptr<Event> timerEvent_;
    bool stereo_;
};

} // namespace tamzel
