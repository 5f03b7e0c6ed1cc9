// Band-limited steps: a held sample changes value in steps, and a step sampled
// as it is has images at every multiple of the output rate that fold back
// into the band. Each step here is written as the ideal step (exact, as an
// integer change of level) plus the difference between a band-limited step
// and the ideal one, a short residual taken from a table at the step's
// fractional position. The band-limited step is a Kaiser-windowed sinc's
// integral, cut at 0.48 x the output rate, 32 samples long: images above the
// Nyquist frequency fold back at least 60 dB down into the band below
// 0.45 x the rate, and what lies below 0.42 x the rate passes unchanged.
// Every output sample is late by half the kernel. Worker (or rendering) thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamzel {

inline constexpr int stepTaps = 32;   // output samples a step's residual spans
inline constexpr int stepPhases = 64; // table rows across one sample, interpolated between
inline constexpr int stepDelay = stepTaps / 2;

// Row q is the residual for a step at q / stepPhases of a sample: entry j is
// added to output sample j + 1 after the step's sample; `slope` is the change
// to the next row, for linear interpolation. A row's two halves lie side by
// side, so one address finds both.
struct StepKernel {
    struct Row {
        std::array<float, stepTaps> residual;
        std::array<float, stepTaps> slope;
    };
    std::array<Row, stepPhases> rows;
};
// Built once, on first use (no allocation).
const StepKernel& stepKernel();

// The integrated, windowed sinc: 0 before -stepDelay samples, 1 after +stepDelay.
double bandLimitedStep(double x);

// Adds a step's residual, `delta` times the kernel's row at `position` (the
// step's fraction of a sample times stepPhases, 0 <= position < stepPhases)
// interpolated, to the stepTaps floats at out.
inline void addResidualAt(const StepKernel* __restrict kernel, float* __restrict out, float position, int32_t delta)
{
    int q = int(position);
    q = q < stepPhases ? q : stepPhases - 1;
    const float w = position - float(q);
    const float d = float(delta);
    const float dw = d * w;
    const StepKernel::Row& row = kernel->rows[size_t(q)];
    const float* __restrict r = row.residual.data();
    const float* __restrict s = row.slope.data();
    for (int j = 0; j < stepTaps; ++j)
        out[j] += d * r[j] + dw * s[j];
}

// The same at `fraction` (0 <= fraction < 1) of a sample.
inline void addResidual(const StepKernel* kernel, float* out, float fraction, int32_t delta)
{
    addResidualAt(kernel, out, fraction * float(stepPhases), delta);
}

// One bus's steps for a block of output samples, with what the last block's
// steps left for the ones after it.
struct StepBus {
    static constexpr int blockLength = 256;
    static constexpr int span = blockLength + stepTaps + 2;

    int32_t level = 0;                       // the ideal level at the sample being read
    std::array<int32_t, span> levelChange{}; // ideal changes, stepDelay + 1 after their step
    std::array<float, span> residual{};

    // A step of `delta` at output sample `index` of the block plus fraction
    // `fraction` (0 <= fraction < 1); kernel is stepKernel().
    void addStep(const StepKernel* kernel, int index, float fraction, int32_t delta)
    {
        addResidual(kernel, residual.data() + index + 1, fraction, delta);
        levelChange[size_t(index + stepDelay + 1)] += delta;
    }

    // Output sample i of the block (read in order, each once): the level in
    // units of a byte times a volume.
    float take(int i)
    {
        level += levelChange[size_t(i)];
        return float(level) + residual[size_t(i)];
    }

    // After a block of n samples: what lies past it moves to the front.
    void endBlock(int n);
};

// A block's residuals kept apart by their step's sample modulo stepLanes
// while the voices write them, then added into the bus. Steps a sample or two
// apart overlap in all but a few taps: written into one row, each step's
// vector loads straddle the stores the step before it has just made, which
// the processor cannot forward, and every step waits for them to reach the
// cache. In a lane of its own each store is either read back whole or not at
// all. Scratch: all zero between blocks, so it is not part of any state.
struct StepLanes {
    static constexpr int count = 8; // a vector's floats: the stores line up with the loads

    alignas(64) std::array<std::array<float, StepBus::span>, count> residual{};

    // As StepBus::addStep, into the lane of `index`.
    void addStep(StepBus& bus, const StepKernel* kernel, int index, float fraction, int32_t delta)
    {
        addResidual(kernel, residual[size_t(index & (count - 1))].data() + index + 1, fraction, delta);
        bus.levelChange[size_t(index + stepDelay + 1)] += delta;
    }

    // Adds the lanes into the bus's residual, in lane order, and clears them.
    void addInto(StepBus& bus)
    {
        for (int i = 0; i < StepBus::span; ++i) {
            float sum = 0;
            for (int lane = 0; lane < count; ++lane) {
                sum += residual[size_t(lane)][size_t(i)];
                residual[size_t(lane)][size_t(i)] = 0;
            }
            bus.residual[size_t(i)] += sum;
        }
    }
};

} // namespace tamzel
