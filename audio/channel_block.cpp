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

#include <algorithm>
#include <array>
#include <cmath>

namespace tamzel {

namespace {

// What positions past the image read, as a run of its own.
constexpr int silentRunLength = 256;
constexpr std::array<uint8_t, silentRunLength> silentRun = [] {
    std::array<uint8_t, silentRunLength> run{};
    run.fill(silence);
    return run;
}();

// Where the bytes of the next positions come from: bytes[index], for as many
// more plain one-byte steps as remaining says. The step after those changes
// something (the source: override window, run or past the image; the loop
// jump; the end of the run; the 16-bit wrap) and goes through
// MixerChannel::advance.
struct Cursor {
    const uint8_t* bytes = silentRun.data();
    uint32_t index = 0;
    int32_t remaining = 0;
    uint32_t limit = 0; // readPos = limit - 1 - remaining

    uint16_t position() const { return uint16_t(int32_t(limit) - 1 - remaining); }
};

Cursor cursorAt(const MixerChannel& c)
{
    const uint32_t pos = c.readPos;
    uint32_t limit = c.loopLength > 2 ? uint32_t(c.loopStart) + c.loopLength : uint32_t(c.length);
    limit = std::min(limit, uint32_t(65536));
    Cursor cur;
    const bool window = c.waveOverride && c.waveOverrideLength != 0;
    const uint32_t windowStart = c.waveOverrideStart;
    const uint32_t windowEnd = windowStart + c.waveOverrideLength;
    if (window && pos >= windowStart && pos < windowEnd) {
        cur.bytes = c.waveOverride;
        cur.index = pos - windowStart;
        limit = std::min(limit, windowEnd);
    } else {
        if (window && pos < windowStart)
            limit = std::min(limit, windowStart);
        if (pos < c.dataAvailable) {
            cur.bytes = c.data;
            cur.index = pos;
            limit = std::min(limit, c.dataAvailable);
        } else {
            limit = std::min(limit, pos + silentRunLength);
        }
    }
    // pos may already lie at or past the limit (a readPos beyond the loop):
    // then the very next step goes through advance.
    limit = std::max(limit, pos + 1);
    cur.limit = limit;
    cur.remaining = int32_t(limit - pos - 1);
    return cur;
}

// The output value less 128: the low 8 bits of the scaled byte, as a signed byte.
inline int16_t contribution(uint8_t b, int64_t volume) { return int8_t((int64_t(b) - 128) * volume >> 6); }

// Writes k copies of v. Runs of up to 16 samples (every rate from 2757 up) as
// one fixed-size store that may reach into the slack.
template <bool Short>
inline void fill(int16_t* at, int16_t v, int64_t k)
{
    static_assert(channelBlockSlack >= 16);
    if constexpr (Short) {
        for (int i = 0; i < 16; ++i)
            at[i] = v;
    } else {
        std::fill_n(at, k, v);
    }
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
        shortRun = int(std::floor(stepLength));
        fraction = int64_t(stepLength * toUnits) - int64_t(shortRun) * unit;
        rounds = (int64_t(shortRun) + 1) << (52 - e) == int64_t(1) << 53;
    }

    // Whether acc is on the grid in [0, 1), where the run loop applies.
    bool holds(double acc) const { return acc >= 0.0 && acc < 1.0 && (acc + grid) - grid == acc; }

    double toUnits, fromUnits, grid;
    int64_t unit, fraction;
    int shortRun;
    bool rounds;
};

struct RunsDone {
    int64_t units; // the accumulator, in grid units
    int s;         // samples written
};

// One step of readPos the slow way, for the step that changes something.
[[gnu::noinline]] Cursor stepThrough(MixerChannel& c, Cursor cur)
{
    c.readPos = cur.position();
    c.advance();
    return c.active ? cursorAt(c) : cur;
}

// Whole runs while they fit before count, the channel plays on and the
// accumulator stays below 1.0. Everything the loop uses is a local, so that it
// lives in registers, and the inner loop runs a counted number of runs that
// can neither pass count nor leave the cursor, so it checks neither.
template <bool Rounds, bool Short>
RunsDone wholeRuns(MixerChannel& c, const RunGrid g, Cursor cur, int64_t a, int s, int16_t* out, int count)
{
    const int64_t volume = c.volume;
    const int64_t fraction = g.fraction;
    const int64_t unit = g.unit;
    const int64_t shortRun = g.shortRun;
    const int longest = g.shortRun + 1;
    int16_t* at = out + s;
    int16_t* const end = out + count;
    int16_t v = contribution(cur.bytes[cur.index], volume);

    const int64_t unitLessFraction = unit - fraction;
    // One run of the byte v: K or K + 1 samples, and the accumulator after it,
    // A - F for a short run, A + (U - F) for a long one. Both are formed at
    // once and one is chosen with a conditional move (long or short is as good
    // as random; a branch would miss often), so from run to run the chain is
    // two single-cycle operations.
    const auto run = [&] {
        const int64_t past = a - fraction;
        int64_t wrapped = a + unitLessFraction;
        if constexpr (Rounds) {
            const int64_t odd = a & 1;
            wrapped += 2 * ((a >> 1) & odd) - odd; // -1, 0 or +1: ties to even
        }
        const bool longer = past < 0;
        a = longer ? wrapped : past;
        const int64_t k = shortRun + int64_t(longer);
        fill<Short>(at, v, k);
        at += k;
    };

    for (;;) {
        const int left = int(end - at);
        if (left < longest)
            break; // the rest goes sample by sample
        const int plain = std::min(left / longest, cur.remaining);
        if (plain > 0) {
            const uint8_t* bytes = cur.bytes;
            uint32_t index = cur.index;
            const uint32_t stop = index + uint32_t(plain);
            while (index != stop) {
                run();
                v = contribution(bytes[++index], volume);
                if constexpr (Rounds) {
                    if (a >= unit)
                        break;
                }
            }
            cur.remaining -= int32_t(index - cur.index);
            cur.index = index;
        } else {
            // The step after this run changes something.
            run();
            cur = stepThrough(c, cur);
            if (!c.active)
                return {a, int(at - out)};
            v = contribution(cur.bytes[cur.index], volume);
        }
        if constexpr (Rounds) {
            if (a >= unit) // exactly 1.0, after rounding up: not in [0, 1)
                break;
        }
    }
    c.readPos = cur.position();
    return {a, int(at - out)};
}

} // namespace

void renderChannelBlock(MixerChannel& channel, int16_t* out, int count)
{
    if (!channel.active || !channel.data) {
        std::fill_n(out, std::max(count, 0), int16_t(0));
        return;
    }
    // A local copy: stores through out could otherwise alias the channel and
    // force every field to be read again after each run.
    MixerChannel c = channel;

    const double step = c.stepLength;
    // Runs of whole samples start at one sample a byte, and K must fit an int;
    // anything else (NaN included) goes sample by sample.
    const bool runs = step >= 1.0 && step < 1048576.0;
    const RunGrid g(runs ? step : 1.0);

    double acc = c.accumulator;
    int s = 0;
    while (s < count && c.active) {
        if (runs && g.holds(acc)) {
            const int64_t units = int64_t(acc * g.toUnits);
            const Cursor cur = cursorAt(c);
            RunsDone done;
            if (g.shortRun < 16)
                done = g.rounds ? wholeRuns<true, true>(c, g, cur, units, s, out, count)
                                : wholeRuns<false, true>(c, g, cur, units, s, out, count);
            else
                done = g.rounds ? wholeRuns<true, false>(c, g, cur, units, s, out, count)
                                : wholeRuns<false, false>(c, g, cur, units, s, out, count);
            acc = double(done.units) * g.fromUnits;
            s = done.s;
            if (s >= count || !c.active)
                break;
        }
        // One run sample by sample, as nextSample does it.
        const int16_t v = int16_t(int32_t(c.valueAt(c.readPos)) - 128);
        for (;;) {
            out[s++] = v;
            acc += 1.0;
            if (acc >= step) {
                acc -= step;
                c.advance();
                break;
            }
            if (s == count)
                break;
        }
    }
    if (s < count)
        std::fill_n(out + s, count - s, int16_t(0)); // the run ended: silence
    c.accumulator = acc;
    channel = c;
}

} // namespace tamzel
