// Designing the output stage's digital sections from the machines' parts.
#include "audio/output_stage.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tamzel {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

double rcHz(double ohms, double farads) { return 1 / (twoPi * ohms * farads); }

// Unity-gain Sallen-Key low-pass: C1 from the middle node back to the output,
// C2 from the input of the follower to ground.
void sallenKey(double r1, double r2, double c1, double c2, double& hz, double& q)
{
    hz = 1 / (twoPi * std::sqrt(r1 * r2 * c1 * c2));
    q = std::sqrt(r1 * r2 * c1 * c2) / (c2 * (r1 + r2));
}

double lowPass1(double f, double fc) { return 1 / std::sqrt(1 + (f / fc) * (f / fc)); }
double highPass1(double f, double fc)
{
    const double u = f / fc;
    return u / std::sqrt(1 + u * u);
}
double lowPass2(double f, double fc, double q)
{
    const double u = f / fc;
    return 1 / std::sqrt((1 - u * u) * (1 - u * u) + (u / q) * (u / q));
}

// |A(e^jw)|^2 for the denominator 1 + a1 z^-1 + a2 z^-2.
double denominatorPower(double a1, double a2, double w)
{
    const std::complex<double> z = std::polar(1.0, -w);
    return std::norm(1.0 + a1 * z + a2 * z * z);
}

// The numerator b0 + b1 z^-1 whose |B|^2 = B0 cos^2(w/2) + B1 sin^2(w/2) makes
// the section's magnitude equal `target` at DC (gain 1) and at wMatch.
void fitZeros(FilterSection& s, double targetAtMatch, double wMatch)
{
    const double big0 = denominatorPower(s.a1, s.a2, 0);
    const double c = std::cos(wMatch / 2), sn = std::sin(wMatch / 2);
    const double big1 = std::max(
        0.0, (denominatorPower(s.a1, s.a2, wMatch) * targetAtMatch * targetAtMatch - big0 * c * c) / (sn * sn));
    s.b0 = (std::sqrt(big0) + std::sqrt(big1)) / 2;
    s.b1 = (std::sqrt(big0) - std::sqrt(big1)) / 2;
    s.b2 = 0;
}

} // namespace

double FilterSection::magnitude(double f, double rate) const
{
    const std::complex<double> z = std::polar(1.0, -twoPi * f / rate);
    return std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
}

AnalogStage analogStage(SoundModel model)
{
    AnalogStage a;
    if (model == SoundModel::A1200) {
        a.lowPassHz = rcHz(680, 6.8e-9);
        a.highPassHz = rcHz(1390, 22e-6);
    } else {
        a.lowPassHz = rcHz(360, 0.1e-6);
        a.highPassHz = rcHz(1390, 22.33e-6);
    }
    sallenKey(10e3, 10e3, 6.8e-9, 3.9e-9, a.ledHz, a.ledQ);
    return a;
}

double analogMagnitude(SoundModel model, bool led, double f)
{
    const AnalogStage a = analogStage(model);
    double m = lowPass1(f, a.lowPassHz) * highPass1(f, a.highPassHz);
    if (led)
        m *= lowPass2(f, a.ledHz, a.ledQ);
    return m;
}

OutputStage::OutputStage(SoundModel model, bool led, uint32_t rate) : led_(led), rate_(double(rate))
{
    const AnalogStage a = analogStage(model);
    const double fs = double(rate);
    // High in the band the sections are held to, where a mismatch is largest.
    const double matchHz = std::max(std::min(6000.0, 0.4 * fs), 0.35 * fs);
    const double wMatch = twoPi * matchHz / fs;

    const double p = std::exp(-twoPi * a.lowPassHz / fs);
    lowPass_.a1 = -p;
    fitZeros(lowPass_, lowPass1(matchHz, a.lowPassHz), wMatch);

    // The Sallen-Key's poles are complex (Q above 0.5).
    const double w0 = twoPi * a.ledHz / fs;
    const double zeta = 1 / (2 * a.ledQ);
    ledPass_.a1 = -2 * std::exp(-zeta * w0) * std::cos(w0 * std::sqrt(1 - zeta * zeta));
    ledPass_.a2 = std::exp(-2 * zeta * w0);
    fitZeros(ledPass_, lowPass2(matchHz, a.ledHz, a.ledQ), wMatch);

    // A zero at DC, the pole mapped, and the analog gain at the Nyquist frequency.
    const double ph = std::exp(-twoPi * a.highPassHz / fs);
    const double g = (1 + ph) / 2 * highPass1(fs / 2, a.highPassHz);
    highPass_.a1 = -ph;
    highPass_.b0 = g;
    highPass_.b1 = -g;
}

double OutputStage::magnitude(double f) const
{
    double m = lowPass_.magnitude(f, rate_) * highPass_.magnitude(f, rate_);
    if (led_)
        m *= ledPass_.magnitude(f, rate_);
    return m;
}

} // namespace tamzel
