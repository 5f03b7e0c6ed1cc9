// Measuring tones in rendered sound (the Amiga models' tests and the response
// plot): the amplitude of one frequency (a
// Goertzel filter over a Blackman-Harris window, whose side lobes lie 92 dB
// down) and the frequency of the strongest line near a guess.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace tamzel::tones {

// The amplitude (peak, in the samples' units) of the component at hz.
inline double amplitudeAt(const std::vector<double>& x, double hz, double rate)
{
    const size_t n = x.size();
    const double w = 2 * std::numbers::pi * hz / rate;
    double re = 0, im = 0, windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * double(i) / double(n - 1);
        const double window = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        re += x[i] * window * std::cos(w * double(i));
        im -= x[i] * window * std::sin(w * double(i));
        windowSum += window;
    }
    return 2 * std::hypot(re, im) / windowSum;
}

// The frequency within guess * (1 +- span) where the amplitude peaks.
inline double peakNear(const std::vector<double>& x, double guess, double rate, double span = 0.02)
{
    double low = guess * (1 - span), high = guess * (1 + span);
    // Coarse scan, then golden-section search around the best point.
    double best = low, bestAmp = 0;
    for (int i = 0; i <= 80; ++i) {
        const double f = low + (high - low) * i / 80;
        const double a = amplitudeAt(x, f, rate);
        if (a > bestAmp)
            bestAmp = a, best = f;
    }
    low = best - (high - guess * (1 - span)) / 80;
    high = best + (high - guess * (1 - span)) / 80;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 40; ++i) {
        const double a = high - g * (high - low), b = low + g * (high - low);
        if (amplitudeAt(x, a, rate) > amplitudeAt(x, b, rate))
            high = b;
        else
            low = a;
    }
    return (low + high) / 2;
}

inline double decibels(double ratio) { return 20 * std::log10(ratio); }

} // namespace tamzel::tones
