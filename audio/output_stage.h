// The analog path after the chip's DAC, as digital filters at the output
// rate: the machine's RC low-pass (A500 360 ohm with 0.1 uF, about 4421 Hz;
// A1200 680 ohm with 6.8 nF, about 34419 Hz), the optional "LED" Sallen-Key
// low-pass (10 k, 10 k, 6.8 nF feedback, 3.9 nF to ground: about 3090.5 Hz,
// Q about 0.660) and the output coupling's RC high-pass (1390 ohm with
// 22.33 uF on the A500, 22 uF on the A1200: about 5.1 Hz). One chain per
// output side; worker (or rendering) thread.
#pragma once

#include <array>
#include <cstdint>

#include "audio/amiga_sound.h"

namespace tamzel {

// Two sides at once, one in each lane (GCC and Clang's vector extension).
using SideLanes = double __attribute__((vector_size(16)));

// One digital section, up to second order: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct FilterSection {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // The magnitude of this section's response at f Hz, at the given rate.
    double magnitude(double f, double rate) const;
};

// What a section keeps between samples, for both sides.
struct SectionMemory {
    SideLanes x1{}, y1{}, y2{};

    // The feedback from the last output comes last, so that the chain from
    // one output to the next is one multiply and one subtraction long.
    // Every section here has b2 = 0 (its zeros are fitted as b0 + b1 z^-1),
    // and the first-order ones a2 = 0 too: their terms are left out, which
    // makes the chain, bound by its multiplies and additions, about a third
    // shorter.
    SideLanes run(const FilterSection& s, SideLanes x)
    {
        const SideLanes y = (s.b0 * x + s.b1 * x1 - s.a2 * y2) - s.a1 * y1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    SideLanes runFirstOrder(const FilterSection& s, SideLanes x)
    {
        const SideLanes y = (s.b0 * x + s.b1 * x1) - s.a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// The analog parts, their cut-offs worked out from the components.
struct AnalogStage {
    double lowPassHz = 0;  // the RC low-pass
    double ledHz = 0;      // the Sallen-Key's natural frequency
    double ledQ = 0;
    double highPassHz = 0; // the coupling high-pass
};
AnalogStage analogStage(SoundModel model);

// The analog magnitude response of a model's stage (with or without the LED filter) at f Hz.
double analogMagnitude(SoundModel model, bool led, double f);

// The model's chain at one output rate. The sections keep the analog
// magnitude within 0.5 dB from 20 Hz to the smaller of 6 kHz and 0.4 x rate:
// each pole is the analog pole mapped exactly (z = e^sT), and the zeros are
// fitted to the analog magnitude at DC and at a frequency high in the band,
// which holds where a bilinear map would squash a cut-off that lies near or
// above the Nyquist frequency (the A1200's always does, the A500's below
// 8842 Hz).
class OutputStage {
public:
    OutputStage() = default;
    OutputStage(SoundModel model, bool led, uint32_t rate);

    // The next sample of each side (mono uses one lane).
    template <bool led>
    SideLanes run(SideLanes x)
    {
        x = lowPassMemory_.runFirstOrder(lowPass_, x);
        if constexpr (led)
            x = ledMemory_.run(ledPass_, x);
        return highPassMemory_.runFirstOrder(highPass_, x);
    }
    bool led() const { return led_; }
    // What the sections keep between samples, in the chain's order (the RC
    // low-pass, the LED filter, the high-pass): a render's state carries it.
    std::array<SectionMemory*, 3> memories() { return {&lowPassMemory_, &ledMemory_, &highPassMemory_}; }
    std::array<const SectionMemory*, 3> memories() const { return {&lowPassMemory_, &ledMemory_, &highPassMemory_}; }
    // The digital chain's magnitude at f Hz.
    double magnitude(double f) const;

private:
    FilterSection lowPass_, ledPass_, highPass_;
    SectionMemory lowPassMemory_, ledMemory_, highPassMemory_;
    bool led_ = false;
    double rate_ = 48000;
};

} // namespace tamzel
