// The band-limited step's table.
#include "audio/band_limited_step.h"

#include <cmath>
#include <numbers>

namespace tamzel {

namespace {

constexpr double cutoff = 0.48; // of the output rate
constexpr double kaiserBeta = 7.0;

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        // Past x / 2 the terms only shrink: once one no longer changes the
        // sum, none after it does.
        if (2 * k > x && sum + term == sum)
            break;
        sum += term;
    }
    return sum;
}

double impulse(double x)
{
    static const double windowPeak = besselI0(kaiserBeta);
    const double half = double(stepDelay);
    if (x <= -half || x >= half)
        return 0;
    const double t = x / half;
    const double window = besselI0(kaiserBeta * std::sqrt(1 - t * t)) / windowPeak;
    const double a = std::numbers::pi * 2 * cutoff * x;
    const double sinc = x == 0 ? 1 : std::sin(a) / a;
    return 2 * cutoff * sinc * window;
}

// The impulse's running integral on a fine grid, normalised to end at 1.
constexpr int gridPerSample = 512;
constexpr int gridLength = stepTaps * gridPerSample;

struct StepTable {
    std::array<double, gridLength + 1> integral{};
    StepTable()
    {
        // Trapezoids on a fine grid; the kernel is smooth, so this is exact far below a float's precision.
        const double h = 1.0 / gridPerSample;
        double sum = 0;
        double previous = impulse(-double(stepDelay));
        for (int i = 1; i <= gridLength; ++i) {
            const double current = impulse(-double(stepDelay) + i * h);
            sum += (previous + current) * h / 2;
            integral[size_t(i)] = sum;
            previous = current;
        }
        for (double& v : integral)
            v /= sum;
    }
    double at(double x) const
    {
        const double g = (x + double(stepDelay)) * gridPerSample;
        if (g <= 0)
            return 0;
        if (g >= gridLength)
            return 1;
        const int i = int(g);
        const double w = g - i;
        return integral[size_t(i)] * (1 - w) + integral[size_t(i + 1)] * w;
    }
};

const StepTable& stepTable()
{
    static const StepTable table;
    return table;
}

struct KernelBuilder {
    StepKernel kernel;
    KernelBuilder()
    {
        // Entry j of row q: output sample j + 1 after a step at q / stepPhases,
        // which lies (j + 1 - q / stepPhases) - stepDelay samples from the
        // step's centre; the ideal step counts from sample stepDelay + 1 on.
        auto row = [](double fraction, std::array<float, stepTaps>& out) {
            for (int j = 0; j < stepTaps; ++j) {
                const double x = double(j + 1) - fraction - double(stepDelay);
                const double ideal = j + 1 >= stepDelay + 1 ? 1.0 : 0.0;
                out[size_t(j)] = float(bandLimitedStep(x) - ideal);
            }
        };
        std::array<float, stepTaps> next{};
        for (int q = 0; q < stepPhases; ++q) {
            StepKernel::Row& r = kernel.rows[size_t(q)];
            row(double(q) / stepPhases, r.residual);
            row(double(q + 1) / stepPhases, next);
            for (int j = 0; j < stepTaps; ++j)
                r.slope[size_t(j)] = next[size_t(j)] - r.residual[size_t(j)];
        }
    }
};

} // namespace

double bandLimitedStep(double x) { return stepTable().at(x); }

const StepKernel& stepKernel()
{
    static const KernelBuilder built;
    return built.kernel;
}

void StepBus::endBlock(int n)
{
    const int carried = span - n;
    for (int i = 0; i < carried; ++i) {
        levelChange[size_t(i)] = levelChange[size_t(i + n)];
        residual[size_t(i)] = residual[size_t(i + n)];
    }
    for (int i = carried; i < span; ++i) {
        levelChange[size_t(i)] = 0;
        residual[size_t(i)] = 0;
    }
}

} // namespace tamzel
