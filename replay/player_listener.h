// The notifications the replay engine sends to the shell. Both are called
// on the Player's worker thread and must never wait for the UI thread (it may
// be waiting in Player::stop for this very thread) and never allocate.
#pragma once

#include <cstdint>

namespace tamzel {

class PlayerListener {
public:
    virtual ~PlayerListener() = default;
    // Once per row, before the row is read: the step and row about to play.
    virtual void showStepAndPosition(uint32_t step, uint32_t position) = 0;
    // After every frame, for voices 0..3: the voice's 32-byte synth waveform.
    virtual void drawWaveform(int16_t voice, const uint8_t* buffer) = 0;
    // The Player moved on to the song queued after this one, or ended the
    // music there (Player::queueNext). Before the new song's first tick.
    virtual void songChanged() {}
};

} // namespace tamzel
