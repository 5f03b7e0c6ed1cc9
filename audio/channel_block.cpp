// Block rendering of one channel. The per-sample step adds 1.0 to the
// accumulator and compares it with stepLength, advancing at most once per
// sample; in double precision those additions round, so a block renderer may
// not simply count. It may where the sums are exact:
//
// Let E be the binary exponent of stepLength (2^E <= stepLength < 2^(E+1)),
// and let the accumulator lie in [0, 1) on the grid of multiples of 2^(E-52),
// the spacing of doubles in [2^E, 2^(E+1)). Then accumulator + j is a double
// for every whole j that keeps it below 2^(E+1), so the per-sample sums below
// stepLength are exact, and the one that reaches it is accumulator + k rounded
// once. With stepLength = K + f (K whole, 0 <= f < 1) the run is k = K + 1
// samples when accumulator < f and K samples otherwise. The new accumulator,
// (accumulator + k) - stepLength, is exact again (the operands are within a
// factor of two) and on the same grid, so a block at one rate stays on the fast
// path run after run.
//
// On that grid the accumulator is a whole number A of units 2^(E-52), and the
// run loop works on A in 64-bit integers: A < F picks the run, A - F or
// A + (U - F) is the next accumulator (U units make 1.0, F units make f). The
// one rounding left happens when K + 1 = 2^(E+1): a long run's sum then lies in
// the next binade, whose doubles are 2 units apart, and an odd A is rounded to
// the neighbour with an even significand (ties to even), as the double
// addition does.
//
// Everything else (a rate above 44100, an accumulator off the grid after a
// rate change or holding a surplus, the run that the end of the block cuts)
// goes sample by sample, doing exactly what nextSample does.
#include "audio/channel_block.h"

#include <cmath>
#include <cstring>

namespace tamzel {

namespace {

inline int8_t contribution(const MixerChannel& c) { return int8_t(int32_t(c.valueAt(c.readPos)) - 128); }

// Writes k copies of v; short runs as one fixed-size store into the slack.
inline void fill(int8_t* at, int8_t v, int k)
{
    static_assert(channelBlockSlack >= 16);
    if (k <= 16)
        std::memset(at, v, 16);
    else
        std::memset(at, v, size_t(k));
}

// The accumulator arithmetic of one rate, in units of its grid.
struct RunGrid {
    explicit RunGrid(double stepLength)
    {
        const int e = std::ilogb(stepLength);
        toUnits = std::ldexp(1.0, 52 - e);
        fromUnits = std::ldexp(1.0, e - 52);
        grid = std::ldexp(1.0, e);
        unit = int64_t(1) << (52 - e);
        const double whole = std::floor(stepLength);
        shortRun = int(whole);
        fraction = int64_t(stepLength * toUnits) - int64_t(shortRun) * unit;
        roundOdd = (int64_t(shortRun) + 1) << (52 - e) == int64_t(1) << 53 ? 1 : 0;
    }

    // Whether acc is on the grid in [0, 1), where the run loop applies.
    bool holds(double acc) const { return acc >= 0.0 && acc < 1.0 && (acc + grid) - grid == acc; }

    double toUnits, fromUnits, grid;
    int64_t unit, fraction, roundOdd;
    int shortRun;
};

} // namespace

void renderChannelBlock(MixerChannel& channel, int8_t* out, int count)
{
    // A local copy: stores through out could otherwise alias the channel and
    // force every field to be read again after each run.
    MixerChannel c = channel;
    if (!c.active || !c.data) {
        std::memset(out, 0, size_t(count > 0 ? count : 0));
        return;
    }

    const double step = c.stepLength;
    // Runs of whole samples start at one sample a byte, and K must fit an int;
    // anything else (NaN included) goes sample by sample.
    const bool runs = step >= 1.0 && step < 1048576.0;
    const RunGrid g(runs ? step : 1.0);

    double acc = c.accumulator;
    int8_t v = contribution(c);
    int s = 0;
    while (s < count) {
        if (runs && g.holds(acc)) {
            int64_t a = int64_t(acc * g.toUnits);
            bool ended = false;
            for (;;) {
                const bool longer = a < g.fraction;
                const int k = g.shortRun + int(longer);
                if (k > count - s)
                    break;
                // Long or short is as good as random: masks, not a branch.
                const int64_t odd = a & g.roundOdd;
                const int64_t rounding = odd * (((a >> 1) & 1) * 2 - 1);
                a = a - g.fraction + (-int64_t(longer) & (g.unit + rounding));
                fill(out + s, v, k);
                s += k;
                c.advance();
                if (!c.active) {
                    ended = true;
                    break;
                }
                v = contribution(c);
                if (a >= g.unit) // exactly 1.0, after rounding up: not in [0, 1)
                    break;
            }
            acc = double(a) * g.fromUnits;
            if (ended)
                break;
            if (s >= count)
                break;
        }
        // One run sample by sample, as nextSample does it.
        for (;;) {
            out[s++] = v;
            acc += 1.0;
            if (acc >= step) {
                acc -= step;
                c.advance();
                if (c.active)
                    v = contribution(c);
                break;
            }
            if (s == count)
                break;
        }
        if (!c.active)
            break;
    }
    if (s < count)
        std::memset(out + s, 0, size_t(count - s)); // the run ended: silence
    c.accumulator = acc;
    channel = c;
}

} // namespace tamzel
