// The running mix, one sample after the other and, for the four channels of a
// Player, as eight lanes at once.
//
// L = trunc((L + sum) / 4) is a serial chain: each sample waits for the one
// before it, a few cycles each, 882 times a frame. The step is a contraction,
// though: it is monotone in L and divides any spread of start values by four,
// so two runs of the chain that start far apart meet within a few samples and
// stay together. The lanes use that. Lane j works samples 112j..112j+111 and
// has to know L just before them. It warms up on the 16 samples before its
// stretch twice, once from the lowest L can be there (-256) and once from the
// highest (256); L lies between the two all along, so where they end equal,
// that is L. Lane 0 starts the frame from 0 and warms up on nothing. The two
// runs may also not meet: a steady sum can hold them on two different values
// that both repeat (trunc((x + 3) / 4) keeps 0 at 0 and 1 at 1). Such a lane
// is put right afterwards, serially from the true end of the lane before, up
// to where it joins the chain it worked from the low start: the result never
// rests on a guess.
#include "audio/running_mix.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamzel {

namespace {

// One step of the chain, trunc((l + sum) / Count). For two and four channels
// the divisor is a power of two, and truncation toward zero is a shift of
// l + sum, or of l + sum + (Count - 1) when that is negative. Both sums are
// formed from l at once and one is chosen before the shift, so the step is a
// conditional move and no branch: the sign is as good as random. (GCC's path
// splitting turns this choice into a branch; the build switches it off for
// this file.)
template <int Count>
inline int32_t mixStep(int32_t l, int32_t sum, int32_t divisor)
{
    if constexpr (Count == 1) {
        return l + sum;
    } else if constexpr (Count == 2 || Count == 4) {
        constexpr int shift = Count == 2 ? 1 : 2;
        const int32_t t = l + sum;
        const int32_t biased = l + (sum + (Count - 1));
        const int32_t chosen = t < 0 ? biased : t;
        return chosen >> shift;
    } else if constexpr (Count > 0) {
        return (l + sum) / Count;
    } else {
        return (l + sum) / divisor;
    }
}

// A lone channel's running value keeps adding up; it is stored clamped.
template <int Count>
inline int16_t stored(int32_t l)
{
    if constexpr (Count == 1)
        return int16_t(std::clamp(l, -32768, 32767));
    else
        return int16_t(l);
}

template <int Count>
void serial(const int16_t* sums, int32_t divisor, int16_t* running)
{
    int32_t l = 0;
    for (int s = 0; s < samplesPerFrame; ++s) {
        l = mixStep<Count>(l, sums[s], divisor);
        running[s] = stored<Count>(l);
    }
}

#if defined(__SSE2__)

constexpr int lanes = 8;
constexpr int laneLength = runningMixLength / lanes; // 112 samples, 14 tiles of 8
constexpr int warmUp = 16;                            // the last two tiles of a lane
static_assert(laneLength % 8 == 0 && warmUp % 8 == 0 && warmUp <= laneLength);

// Rows of 8 values become columns: r[i] holds value i of every row.
inline void transpose(__m128i r[8])
{
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    r[0] = _mm_unpacklo_epi64(u0, u4), r[1] = _mm_unpackhi_epi64(u0, u4);
    r[2] = _mm_unpacklo_epi64(u1, u5), r[3] = _mm_unpackhi_epi64(u1, u5);
    r[4] = _mm_unpacklo_epi64(u2, u6), r[5] = _mm_unpackhi_epi64(u2, u6);
    r[6] = _mm_unpacklo_epi64(u3, u7), r[7] = _mm_unpackhi_epi64(u3, u7);
}

// Samples 8k..8k+7 of every lane, one vector per sample.
inline void loadTile(const int16_t* sums, int k, __m128i r[8])
{
    for (int j = 0; j < lanes; ++j)
        r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + j * laneLength + 8 * k));
    transpose(r);
}

// trunc((l + sum) / 4) in every lane. l + sum lies within -768..767, so its
// top two bits are 11 when it is negative and 00 otherwise: shifted down they
// are the 3 that truncation toward zero adds to a negative value before the
// arithmetic shift.
inline __m128i quarterStep(__m128i l, __m128i sum)
{
    const __m128i t = _mm_add_epi16(l, sum);
    return _mm_srai_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 14)), 2);
}

// The lanes of one side or of both: the two sides' chains are independent, and
// worked side by side each fills the other's wait.
template <int Sides>
void quarterLanes(const int16_t* const (&sums)[Sides], int16_t* const (&running)[Sides])
{
    // Each lane warms up on the end of the lane before it: the tiles shifted
    // up by one lane, lane 0 getting sums of 0 (from L = 0 it stays 0).
    __m128i low[Sides], high[Sides];
    for (int side = 0; side < Sides; ++side) {
        low[side] = _mm_set_epi16(-256, -256, -256, -256, -256, -256, -256, 0);
        high[side] = _mm_set_epi16(256, 256, 256, 256, 256, 256, 256, 0);
    }
    for (int k = (laneLength - warmUp) / 8; k < laneLength / 8; ++k) {
        __m128i r[Sides][8];
        for (int side = 0; side < Sides; ++side)
            loadTile(sums[side], k, r[side]);
        for (int i = 0; i < 8; ++i) {
            for (int side = 0; side < Sides; ++side) {
                const __m128i before = _mm_slli_si128(r[side][i], 2);
                low[side] = quarterStep(low[side], before);
                high[side] = quarterStep(high[side], before);
            }
        }
    }

    __m128i l[Sides];
    for (int side = 0; side < Sides; ++side)
        l[side] = low[side];
    for (int k = 0; k < laneLength / 8; ++k) {
        __m128i r[Sides][8];
        for (int side = 0; side < Sides; ++side)
            loadTile(sums[side], k, r[side]);
        for (int i = 0; i < 8; ++i) {
            for (int side = 0; side < Sides; ++side) {
                l[side] = quarterStep(l[side], r[side][i]);
                r[side][i] = l[side];
            }
        }
        for (int side = 0; side < Sides; ++side) {
            transpose(r[side]);
            for (int j = 0; j < lanes; ++j)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(running[side] + j * laneLength + 8 * k), r[side][j]);
        }
    }

    // A lane whose runs did not meet started from the low one. From the true
    // L at the end of the lane before (lanes are put right in order), the
    // serial chain corrects it up to where the two agree; from there on they
    // are the same chain.
    for (int side = 0; side < Sides; ++side) {
        // Two bits a lane, set where the two runs met.
        const int settled = _mm_movemask_epi8(_mm_cmpeq_epi16(low[side], high[side]));
        if (settled == 0xFFFF)
            continue;
        for (int j = 1; j < lanes; ++j) {
            if (((settled >> (2 * j)) & 3) == 3)
                continue;
            int32_t truth = running[side][j * laneLength - 1];
            for (int s = j * laneLength; s < std::min((j + 1) * laneLength, samplesPerFrame); ++s) {
                truth = mixStep<4>(truth, sums[side][s], 4);
                if (truth == running[side][s])
                    break;
                running[side][s] = int16_t(truth);
            }
        }
    }
}

#endif

} // namespace

void runningMixSerial(const int16_t* sums, int16_t channelCount, int16_t* running)
{
    switch (channelCount) {
    case 1: serial<1>(sums, channelCount, running); break;
    case 2: serial<2>(sums, channelCount, running); break;
    case 3: serial<3>(sums, channelCount, running); break;
    case 4: serial<4>(sums, channelCount, running); break;
    default: serial<0>(sums, channelCount, running); break;
    }
}

void runningMix(const int16_t* sums, int16_t channelCount, int16_t* running)
{
#if defined(__SSE2__)
    if (channelCount == 4) {
        quarterLanes<1>({sums}, {running});
        return;
    }
#endif
    runningMixSerial(sums, channelCount, running);
}

void runningMixStereo(const int16_t* left, const int16_t* right, int16_t channelCount, int16_t* runningLeft,
                      int16_t* runningRight)
{
#if defined(__SSE2__)
    if (channelCount == 4) {
        quarterLanes<2>({left, right}, {runningLeft, runningRight});
        return;
    }
#endif
    runningMixSerial(left, channelCount, runningLeft);
    runningMixSerial(right, channelCount, runningRight);
}

} // namespace tamzel
