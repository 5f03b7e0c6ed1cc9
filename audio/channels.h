// The channel operations the replay engine drives, one channel per voice:
// start a channel on an instrument, stop it, and change its period, volume or
// waveform window. The Mixer carries them out (at the rate rateFromPeriod
// gives), the Paula renderer too (at the chip's clock / period); a test
// records them; a scan that only follows the sequence discards them. Called on
// whichever thread ticks the sequencer.
#pragma once

#include <cstdint>

namespace tamzel {

class Channels {
public:
    virtual ~Channels() = default;

    // Each returns false, with nothing changed, when the channel (or, for
    // startChannel, the instrument) names nothing that can play.
    virtual bool startChannel(int16_t channel, uint8_t instrument, uint16_t period, int32_t volume) = 0;
    virtual bool stopChannel(int16_t channel) = 0;
    virtual bool setPeriod(int16_t channel, uint16_t period) = 0;
    virtual bool setVolume(int16_t channel, int32_t volume) = 0;
    // The channel reads `length` bytes of buffer in place of its run from
    // `start` on, for as long as the buffer lives: the caller keeps it.
    virtual bool setWaveform(int16_t channel, const uint8_t* buffer, uint16_t start, uint16_t length) = 0;
};

// Takes every operation and plays nothing: for running the sequencer alone.
class NullChannels final : public Channels {
public:
    bool startChannel(int16_t, uint8_t, uint16_t, int32_t) override { return false; }
    bool stopChannel(int16_t) override { return false; }
    bool setPeriod(int16_t, uint16_t) override { return false; }
    bool setVolume(int16_t, int32_t) override { return false; }
    bool setWaveform(int16_t, const uint8_t*, uint16_t, uint16_t) override { return false; }
};

} // namespace tamzel
