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
// On that grid the accumulator is a whole number A of units 2^(E-52): U units
// make 1.0, F units make f, and a run takes A to A - F (short) or A + U - F
// (long), which is A - F taken modulo U: in a word whose top bits hold A, a
// plain subtraction whose borrow tells the long run (plainRuns).
//
// The one rounding left happens when K + 1 = 2^(E+1) (stepLength in [1, 2),
// [3, 4), [7, 8)...): a long run's sum then lies in the next binade, whose
// doubles are 2 units apart, and an odd A is rounded to the neighbour with an
// even significand (ties to even), as the double addition does. Those runs go
// one after the other, the rounding done in integers without a branch
// (roundingRuns); once A is even and F is even too, no rounding can happen
// again and the plain runs take over.
//
// A rate above 44100 advances a byte on every sample and keeps the surplus in
// the accumulator; so does an accumulator left above the new stepLength by a
// rate change. Their accumulator follows the double additions exactly, in
// counted stretches where a binade keeps them exact (advanceMany), and their
// bytes are read a stretch at a time (advancingSamples). What remains (an
// accumulator off the grid after a rate change, the run that the end of the
// block cuts) goes sample by sample, doing exactly what nextSample does, and
// lands back on the grid within a run.
//
// Bytes come from a cursor over one stretch of the run, the override window
// or the silence past the image; the step out of a stretch goes through
// MixerChannel::advance, except the jump from a loop's end to its start,
// which is taken directly. The scaled bytes of a stretch are worked out for
// many runs at once; a loop of up to 128 bytes that lies in one stretch (a
// synth waveform) is worked out once and laid out as often as the runs go
// round it, so that its runs need not stop at its end.
#include "audio/channel_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamzel {

namespace {

// What positions past the image read, as a run of its own.
constexpr int silentRunLength = 256;
constexpr std::array<uint8_t, silentRunLength> silentRun = [] {
    std::array<uint8_t, silentRunLength> run{};
    run.fill(silenceByte);
    return run;
}();

// Where the bytes of the next positions come from: bytes[index], for as many
// more plain one-byte steps as remaining says. The step after those changes
// something (the source: override window, run or past the image; the loop
// jump; the end of the run; the 16-bit wrap) and goes through
// MixerChannel::advance, or straight to the loop's start.
struct Cursor {
    const uint8_t* bytes = silentRun.data();
    uint32_t index = 0;
    int32_t remaining = 0;
    uint32_t limit = 0; // readPos = limit - 1 - remaining
    uint32_t end = silentRunLength; // bytes[index..end) may be read

    uint16_t position() const { return uint16_t(int32_t(limit) - 1 - remaining); }
    void skip(int32_t n)
    {
        index += uint32_t(n);
        remaining -= n;
    }
};

Cursor cursorAt(const MixerChannel& c, uint16_t pos)
{
    uint32_t limit = c.loopLength > 2 ? uint32_t(c.loopStart) + c.loopLength : uint32_t(c.length);
    limit = std::min(limit, uint32_t(65536));
    Cursor cur;
    const bool window = c.waveOverride && c.waveOverrideLength != 0;
    const uint32_t windowStart = c.waveOverrideStart;
    const uint32_t windowEnd = windowStart + c.waveOverrideLength;
    if (window && pos >= windowStart && pos < windowEnd) {
        cur.bytes = c.waveOverride;
        cur.index = pos - windowStart;
        cur.end = c.waveOverrideLength;
        limit = std::min(limit, windowEnd);
    } else {
        if (window && pos < windowStart)
            limit = std::min(limit, windowStart);
        if (pos < c.dataAvailable) {
            cur.bytes = c.data;
            cur.index = pos;
            cur.end = c.dataAvailable;
            limit = std::min(limit, c.dataAvailable);
        } else {
            limit = std::min(limit, uint32_t(pos) + silentRunLength);
        }
    }
    // pos may already lie at or past the limit (a readPos beyond the loop):
    // then the very next step goes through advance.
    limit = std::max(limit, uint32_t(pos) + 1);
    cur.limit = limit;
    cur.remaining = int32_t(limit - pos - 1);
    return cur;
}

// The cursor's source, and where its last byte leads.
struct Source {
    explicit Source(const MixerChannel& c)
    {
        // A stretch that ends where the loop does leads to the loop's start,
        // unless the 16-bit position wraps first.
        loopEnd = uint32_t(c.loopStart) + c.loopLength;
        if (c.loopLength > 2 && loopEnd <= 65535) {
            loopStart = cursorAt(c, c.loopStart);
            loops = true;
            periodic = loopStart.limit == loopEnd && c.loopLength <= longestPeriod;
        }
    }

    // Whether the bytes from cur on repeat with the loop: cur lies in a short
    // loop that is all one stretch.
    bool repeatsFrom(const Cursor& cur) const { return periodic && cur.limit == loopEnd && cur.position() >= loopStart.position(); }
    int period() const { return int(loopEnd) - loopStart.position(); }
    // offset bytes into the loop.
    Cursor inLoop(int offset) const
    {
        Cursor cur = loopStart;
        cur.skip(offset);
        return cur;
    }

    // A loop this short is laid out whole, and its runs go on across its end.
    static constexpr int longestPeriod = 128;

    // Past the cursor's last byte: the loop's start, or whatever advance finds.
    [[gnu::noinline]] Cursor next(MixerChannel& c, const Cursor& cur) const
    {
        if (loops && cur.limit == loopEnd)
            return loopStart;
        c.readPos = cur.position();
        c.advance();
        return c.active ? cursorAt(c, c.readPos) : cur;
    }

    Cursor loopStart;
    uint32_t loopEnd = 0;
    bool loops = false;
    bool periodic = false;
};

// The output value less 128: the low 8 bits of the scaled byte, as a signed byte.
inline int16_t contribution(uint8_t b, int64_t volume) { return int8_t((int64_t(b) - 128) * volume >> 6); }

// The output value less 128 of eight bytes (as 16-bit words): only bits 6..13
// of (b - 128) * volume make a contribution, so 16-bit products do.
#if defined(__SSE2__)
inline __m128i eightContributions(__m128i words, __m128i scale)
{
    const __m128i scaled = _mm_mullo_epi16(_mm_sub_epi16(words, _mm_set1_epi16(128)), scale);
    return _mm_srai_epi16(_mm_slli_epi16(_mm_srai_epi16(scaled, 6), 8), 8);
}

inline __m128i volumeScale(int64_t volume) { return _mm_set1_epi16(int16_t(uint16_t(uint64_t(volume)))); }
#endif

// Writes the contributions of n bytes.
void contributions(const uint8_t* bytes, int n, int64_t volume, int16_t* out)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i scale = volumeScale(volume);
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), eightContributions(_mm_unpacklo_epi8(b, zero), scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                         eightContributions(_mm_unpackhi_epi8(b, zero), scale));
    }
#endif
    for (; i < n; ++i)
        out[i] = contribution(bytes[i], volume);
}

// Four copies of a contribution in one word: a store of it writes a run of up
// to four samples.
inline uint64_t fourOf(int16_t v) { return uint64_t(uint16_t(v)) * 0x0001000100010001u; }

// Writes fourOf the contributions of n bytes, and of some after them, up to a
// multiple of 8 where readable bytes allow: out needs room for n + 7.
void spreadContributions(const uint8_t* bytes, int n, int64_t readable, int64_t volume, uint64_t* out)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i scale = volumeScale(volume);
    for (; i < n && i + 8 <= readable; i += 8) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i c = eightContributions(_mm_unpacklo_epi8(b, _mm_setzero_si128()), scale);
        const __m128i pairs[2] = {_mm_unpacklo_epi16(c, c), _mm_unpackhi_epi16(c, c)};
        for (int h = 0; h < 2; ++h) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * h), _mm_unpacklo_epi32(pairs[h], pairs[h]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * h + 2), _mm_unpackhi_epi32(pairs[h], pairs[h]));
        }
    }
#endif
    for (; i < n; ++i)
        out[i] = fourOf(contribution(bytes[i], volume));
}

// A run of the value whose four copies are `four`, at out, the next run's
// store writing over what reached past: one store covers 4 samples, two 8, and
// Stores = 0 as many as the grid's longest run needs.
template <int Stores>
inline void put(int16_t* out, uint64_t four, int64_t longest)
{
    static_assert(channelBlockSlack >= 8);
    if constexpr (Stores == 0) {
        for (int64_t j = 0; j < longest; j += 4)
            std::memcpy(out + j, &four, sizeof four);
    } else {
        for (int j = 0; j < Stores; ++j)
            std::memcpy(out + 4 * j, &four, sizeof four);
    }
}

// The accumulator arithmetic of one rate, in units of its grid, read off the
// bits of stepLength (a double in [1, 2^20)).
struct RunGrid {
    explicit RunGrid(double stepLength)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(stepLength);
        const int e = int((bits >> 52) & 0x7FF) - 1023;
        shift = 52 - e;
        unit = int64_t(1) << shift;
        const int64_t units = int64_t(bits & ((uint64_t(1) << 52) - 1)) | (int64_t(1) << 52);
        shortRun = units >> shift;
        fraction = units & (unit - 1);
        toUnits = double(unit);
        fromUnits = std::bit_cast<double>(uint64_t(1023 - shift) << 52); // 2^-shift, without a division
        grid = std::bit_cast<double>(uint64_t(e + 1023) << 52);
        rounds = (shortRun + 1) << shift == int64_t(1) << 53;
    }

    // Whether acc is on the grid in [0, 1), where the runs apply.
    bool holds(double acc) const { return acc >= 0.0 && acc < 1.0 && (acc + grid) - grid == acc; }

    double toUnits, fromUnits, grid;
    int64_t unit, fraction, shortRun;
    int shift;
    bool rounds;
};

// Where the runs stand: the accumulator in grid units, and the sample the
// next run starts at.
struct RunState {
    int64_t units;
    int64_t at;
};

// n runs without rounding, the values of their bytes in order. A is kept as
// the top bits of a 64-bit word, so that U is 2^64: A - F then wraps by itself
// where it would add U, and the borrow of that subtraction is the long run.
// Each run is a subtraction and an add with carry; nothing else carries from
// one run to the next.
//
// Skipped (no values written), the n runs are counted at once: A goes down by
// n F modulo 2^64, and there is one long run for each time that wraps.
template <int Stores, bool Skip>
void plainRuns(const RunGrid& g, const uint64_t* values, int n, RunState& r, int16_t* out)
{
    const int up = 64 - g.shift;
    const uint64_t fraction = uint64_t(g.fraction) << up;
    const int64_t shortRun = g.shortRun;
    const int64_t longest = shortRun + 1;
    uint64_t a = uint64_t(r.units) << up;
    int64_t at = r.at;
    if constexpr (Skip) {
        // n F as hi 2^64 + lo, from 32-bit halves (n < 2^31): A - n F wraps
        // hi times, and once more where lo exceeds A.
        const uint64_t low = uint64_t(n) * (fraction & 0xFFFFFFFFu);
        const uint64_t high = uint64_t(n) * (fraction >> 32);
        const uint64_t lo = (high << 32) + low;
        const uint64_t hi = (high >> 32) + (lo < low ? 1 : 0);
        const uint64_t wraps = hi + (lo > a ? 1 : 0);
        r.units = int64_t((a - lo) >> up);
        r.at = at + int64_t(n) * shortRun + int64_t(wraps);
        (void)values, (void)out, (void)longest;
        return;
    }
#pragma GCC unroll 2
    for (int i = 0; i < n; ++i) {
        put<Stores>(out + at, values[i], longest);
        const uint64_t next = a - fraction;
        at += shortRun + int64_t(next > a);
        a = next;
    }
    r.units = int64_t(a >> up);
    r.at = at;
}

// Up to n runs of a grid that rounds, one after the other: a long run from an
// odd A lands on an even count of units, ties going to a multiple of 4. A may
// come out at exactly U (1.0): the next run is then short, as it would be from
// 1.0, and lands back below U. With untilEven the runs stop as soon as A is
// even. Returns the runs done.
template <int Stores, bool Skip>
int roundingRuns(const RunGrid& g, const uint64_t* values, int n, bool untilEven, RunState& r, int16_t* out)
{
    const int64_t fraction = g.fraction;
    const int64_t unit = g.unit;
    const int64_t shortRun = g.shortRun;
    const int64_t longest = shortRun + 1;
    const int64_t evenStops = untilEven ? 1 : 0;
    int64_t a = r.units;
    int64_t at = r.at;
    int i = 0;
    while (i < n) {
        if constexpr (!Skip)
            put<Stores>(out + at, values[i], longest);
        ++i;
        // Long or short is as good as random, so there is no branch on it:
        // the long run adds U and the rounding of an odd A (-1 for A = 1 mod
        // 4, +1 for A = 3 mod 4) under the mask that the sign of A - F makes.
        const int64_t past = a - fraction;
        const int64_t longMask = past >> 63;
        const int64_t odd = a & 1;
        const int64_t up = (a >> 1) & odd;
        const int64_t toLong = unit - odd + 2 * up;
        a = past + (toLong & longMask);
        at += shortRun - longMask;
        if ((~a & evenStops) != 0)
            break;
    }
    r.units = a;
    r.at = at;
    return i;
}

// n runs on the values given, as far as the accumulator stays in [0, 1):
// those that may round one by one, the others as plain runs. Returns the runs
// done.
template <int Stores, bool Skip>
int layRuns(const RunGrid& g, const uint64_t* values, int n, RunState& r, int16_t* out)
{
    const bool oddFraction = (g.fraction & 1) != 0;
    int done = 0;
    if (g.rounds && (oddFraction || (r.units & 1) != 0))
        done = roundingRuns<Stores, Skip>(g, values, n, !oddFraction, r, out);
    if (done < n && r.units < g.unit) {
        plainRuns<Stores, Skip>(g, Skip ? values : values + done, n - done, r, out);
        done = n;
    }
    return done;
}

// Whole runs while they fit before count, the channel plays on and the
// accumulator stays in [0, 1). The bytes of as many runs as surely fit are
// scaled at once, then the runs are laid down: a stretch at a time, or for a
// short loop, the loop laid out as often as the runs go round it.
template <int Stores, bool Skip>
RunState wholeRuns(MixerChannel& c, const RunGrid& g, const Source& source, const Cursor& start, RunState r,
                   int16_t* out, int count)
{
    Cursor cur = start;
    constexpr int batch = 512;
    uint64_t values[Source::longestPeriod + batch + 8];
    int laidOut = 0; // values of the loop laid out so far, from its start
    const int64_t longest = g.shortRun + 1;
    for (;;) {
        const int64_t left = int64_t(count) - r.at;
        if (left < longest)
            break; // the rest goes sample by sample
        if (source.repeatsFrom(cur)) {
            const int period = source.period();
            const int offset = cur.position() - source.loopStart.position();
            const int n = int(std::min<int64_t>(left / longest, batch));
            if constexpr (!Skip) {
                if (laidOut == 0) {
                    const Cursor& loop = source.loopStart;
                    spreadContributions(loop.bytes + loop.index, period, loop.end - loop.index, c.volume, values);
                    laidOut = period;
                }
                // Whole periods copied from the front: each copy doubles what is
                // laid out, and never overlaps itself.
                while (laidOut < offset + n) {
                    const int periods = laidOut / period * period;
                    const int more = std::min(periods, offset + n - laidOut);
                    std::memcpy(values + laidOut, values + laidOut - periods, size_t(more) * sizeof *values);
                    laidOut += more;
                }
            }
            const int done = layRuns<Stores, Skip>(g, values + offset, n, r, out);
            cur = source.inLoop((offset + done) % period);
        } else {
            int n = int(std::min<int64_t>(int64_t(cur.remaining) + 1, batch));
            if (n * longest > left)
                n = int(left / longest);
            if constexpr (!Skip)
                spreadContributions(cur.bytes + cur.index, n, cur.end - cur.index, c.volume, values);
            const int done = layRuns<Stores, Skip>(g, values, n, r, out);
            // The stretch's last byte played: on to the next stretch.
            if (done == cur.remaining + 1) {
                cur.skip(done - 1);
                cur = source.next(c, cur);
                if (!c.active)
                    return r;
            } else {
                cur.skip(done);
            }
        }
        if (r.units >= g.unit)
            break; // exactly 1.0, after rounding up
    }
    c.readPos = cur.position();
    return r;
}

// Up to n samples on each of which the channel advances: while acc + 1.0
// reaches step. Returns how many; acc is left as nextSample would leave it.
//
// While acc lies in some binade [2^e, 2^(e+1)) with e >= 1 and acc + 1.0
// stays below 2^(e+1), acc + 1.0 is exact, and so is its difference from
// step but for the rounding of step to the binade's spacing u = 2^(e-52):
// the same on every sample, unless step lies exactly halfway between two
// multiples of u (then the rounding also depends on acc). So each such sample
// adds the same whole number D of units u to acc, and a stretch of them is
// counted instead of done. The stretch ends before acc + 1.0 reaches the next
// binade (growing, above 44100) or before the difference could fall into the
// binade below (a surplus draining), and the sample there is done as
// nextSample does it.
int advanceMany(double& acc, double step, int n)
{
    constexpr int64_t top = int64_t(1) << 53; // 2^(e+1) in units
    double a = acc;
    int done = 0;
    while (done < n) {
        if (a >= 2.0 && a < 0x1p51 && step < a + 2.0) {
            const int e = int((std::bit_cast<uint64_t>(a) >> 52) & 0x7FF) - 1023;
            const double toUnits = std::bit_cast<double>(uint64_t(52 - e + 1023) << 52);
            const int64_t units = int64_t(a * toUnits);
            const int64_t one = int64_t(1) << (52 - e);
            const double stepUnits = step * toUnits; // below 2^54: a whole part and a fraction
            const int64_t whole = int64_t(stepUnits);
            const double part = stepUnits - double(whole);
            if (part != 0.5) {
                const int64_t d = one - (whole + (part > 0.5 ? 1 : 0));
                // acc stays where its sum with 1.0 is exact and the difference
                // from step keeps clear of the binade below.
                const int64_t low = (top >> 1) + whole + 2 - one;
                const int64_t high = top - one;
                int64_t m = 0;
                if (units >= low && units < high)
                    m = d > 0 ? (high - 1 - units) / d + 1 : d < 0 ? (units - low) / -d + 1 : n;
                m = std::min<int64_t>(m, n - done);
                if (m > 0) {
                    a = double(units + m * d) / toUnits;
                    done += int(m);
                    continue;
                }
            }
        }
        const double next = a + 1.0;
        if (next < step)
            break;
        a = next - step;
        ++done;
    }
    acc = a;
    return done;
}

// Samples on each of which the channel advances one byte: while
// accumulator + 1.0 reaches stepLength, as above 44100 or with a surplus left
// from one. The accumulator follows the double additions exactly
// (advanceMany); the bytes are read a stretch at a time. Returns the samples
// written.
template <bool Skip>
int advancingSamples(MixerChannel& c, const Source& source, double& acc, int16_t* out, int s, int count)
{
    const double step = c.stepLength;
    const int begin = s;
    Cursor cur = cursorAt(c, c.readPos);
    while (s < count) {
        const int n = std::min(count - s, cur.remaining + 1);
        const int advanced = advanceMany(acc, step, n);
        if constexpr (!Skip)
            contributions(cur.bytes + cur.index, advanced, c.volume, out + s);
        s += advanced;
        if (advanced == cur.remaining + 1) {
            cur.skip(advanced - 1);
            cur = source.next(c, cur);
            if (!c.active)
                return s - begin;
            continue;
        }
        cur.skip(advanced);
        if (advanced < n)
            break; // this sample does not advance
    }
    c.readPos = cur.position();
    return s - begin;
}


// The block render, or with Skip the same steps without a value written
// (out unused): the channel is left exactly as the render leaves it.
template <bool Skip>
void blockRender(MixerChannel& channel, int16_t* out, int count)
{
    if (!channel.active || !channel.data) {
        if constexpr (!Skip)
            std::fill_n(out, std::max(count, 0), int16_t(0));
        return;
    }
    // A local copy: stores through out could otherwise alias the channel and
    // force every field to be read again after each run.
    MixerChannel c = channel;
    const Source source(c);

    const double step = c.stepLength;
    // Runs of whole samples start at one sample a byte, and K must fit an int;
    // anything else (NaN included) goes sample by sample.
    const bool runs = step >= 1.0 && step < 1048576.0;
    const RunGrid g(runs ? step : 1.0);

    double acc = c.accumulator;
    int s = 0;
    while (s < count && c.active) {
        if (runs && g.holds(acc)) {
            const Cursor cur = cursorAt(c, c.readPos);
            RunState r{int64_t(acc * g.toUnits), s};
            if (g.shortRun < 4)
                r = wholeRuns<1, Skip>(c, g, source, cur, r, out, count);
            else if (g.shortRun < 8)
                r = wholeRuns<2, Skip>(c, g, source, cur, r, out, count);
            else
                r = wholeRuns<0, Skip>(c, g, source, cur, r, out, count);
            acc = double(r.units) * g.fromUnits;
            s = int(r.at);
            if (s >= count || !c.active)
                break;
        }
        if (!(acc + 1.0 < step)) {
            s += advancingSamples<Skip>(c, source, acc, out, s, count);
            if (s >= count || !c.active)
                break;
        }
        // One run sample by sample, as nextSample does it.
        const int16_t v = Skip ? int16_t(0) : int16_t(int32_t(c.valueAt(c.readPos)) - 128);
        for (;;) {
            if constexpr (!Skip)
                out[s] = v;
            ++s;
            acc += 1.0;
            if (!(acc < step)) {
                acc -= step;
                c.advance();
                break;
            }
            if (s == count)
                break;
        }
    }
    if constexpr (!Skip)
        if (s < count)
            std::fill_n(out + s, count - s, int16_t(0)); // the run ended: silence
    c.accumulator = acc;
    channel = c;
}

} // namespace

void renderChannelBlock(MixerChannel& channel, int16_t* out, int count) { blockRender<false>(channel, out, count); }

void skipChannelBlock(MixerChannel& channel, int count) { blockRender<true>(channel, nullptr, count); }

} // namespace tamzel
