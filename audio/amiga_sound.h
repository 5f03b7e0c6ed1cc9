// How an Amiga model sounds: which machine's output stage, the LED filter,
// the stereo separation, the chip's clock, and the rate and sample format the
// samples are written in. A plain value the front ends fill in and hand to
// the Paula renderer; any thread.
#pragma once

#include <cstdint>

namespace tamzel {

// Exact is the 8-bit Mixer (unsigned bytes at 44100 Hz); the others are Paula
// followed by that machine's output stage.
enum class SoundModel : uint8_t { Exact, A500, A1200 };

// The colour clock the chip divides by the period.
enum class PaulaClock : uint8_t { Pal, Ntsc };
inline constexpr uint32_t palClockHz = 3546895;
inline constexpr uint32_t ntscClockHz = 3579545;
constexpr uint32_t clockHz(PaulaClock clock) { return clock == PaulaClock::Ntsc ? ntscClockHz : palClockHz; }

// Interleaved little-endian samples: signed 16-bit, signed 24-bit in three
// bytes, or 32-bit float (full scale 1.0, not clamped).
enum class SampleFormat : uint8_t { S16, S24, F32 };
constexpr uint32_t bytesPerSample(SampleFormat format)
{
    return format == SampleFormat::S16 ? 2 : format == SampleFormat::S24 ? 3 : 4;
}

inline constexpr uint32_t minAmigaRate = 8000;
inline constexpr uint32_t maxAmigaRate = 192000;
inline constexpr uint32_t defaultAmigaRate = 48000;
inline constexpr int32_t maxSeparation = 100;

struct AmigaSound {
    SoundModel model = SoundModel::A500;
    bool led = false;                  // the LED low-pass on
    int32_t separation = maxSeparation; // 0 (mono mix on both sides) .. 100 (hard panning)
    PaulaClock clock = PaulaClock::Pal;
    uint32_t rate = defaultAmigaRate;  // minAmigaRate..maxAmigaRate
    SampleFormat format = SampleFormat::S16;
    bool stereo = true;

    uint32_t channels() const { return stereo ? 2u : 1u; }
    uint32_t bytesPerFrame() const { return channels() * bytesPerSample(format); }
};

// Whether every field is in its range and the model is an Amiga one.
constexpr bool validAmigaSound(const AmigaSound& s)
{
    return s.model != SoundModel::Exact && s.separation >= 0 && s.separation <= maxSeparation &&
           s.rate >= minAmigaRate && s.rate <= maxAmigaRate;
}

} // namespace tamzel
