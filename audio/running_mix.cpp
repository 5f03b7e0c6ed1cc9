// The running mix, one sample after the other and, for the four channels of a
// Player, as eight lanes at once; and the frame's bytes made from it.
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
// rests on a guess. In stereo, when every lane of both sides has settled (as
// it does in nearly every frame of busy music), the lanes' values go straight
// into the frame's bytes; otherwise they are written out, put right, then
// packed.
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

// The two runs of every lane's warm-up, from the lowest and the highest L.
template <size_t Sides>
struct WarmUp {
    explicit WarmUp(const int16_t* const (&sums)[Sides])
    {
        // Each lane warms up on the end of the lane before it: the tiles
        // shifted up by one lane, lane 0 getting sums of 0 (from L = 0 it
        // stays 0).
        for (size_t side = 0; side < Sides; ++side) {
            low[side] = _mm_set_epi16(-256, -256, -256, -256, -256, -256, -256, 0);
            high[side] = _mm_set_epi16(256, 256, 256, 256, 256, 256, 256, 0);
        }
        for (int k = (laneLength - warmUp) / 8; k < laneLength / 8; ++k) {
            __m128i r[Sides][8];
            for (size_t side = 0; side < Sides; ++side)
                loadTile(sums[side], k, r[side]);
            for (int i = 0; i < 8; ++i) {
                for (size_t side = 0; side < Sides; ++side) {
                    const __m128i before = _mm_slli_si128(r[side][i], 2);
                    low[side] = quarterStep(low[side], before);
                    high[side] = quarterStep(high[side], before);
                }
            }
        }
    }

    // Two bits a lane, set where the two runs met.
    int settled(size_t side) const { return _mm_movemask_epi8(_mm_cmpeq_epi16(low[side], high[side])); }

    __m128i low[Sides], high[Sides];
};

// The lanes of one side or of both, each lane started from its low warm-up
// run; the two sides' chains are independent, and worked side by side each
// fills the other's wait. The running values are written back in sample order.
template <size_t Sides>
void quarterLanes(const int16_t* const (&sums)[Sides], const WarmUp<Sides>& warm, int16_t* const (&running)[Sides])
{
    __m128i l[Sides];
    for (size_t side = 0; side < Sides; ++side)
        l[side] = warm.low[side];
    for (int k = 0; k < laneLength / 8; ++k) {
        __m128i r[Sides][8];
        for (size_t side = 0; side < Sides; ++side)
            loadTile(sums[side], k, r[side]);
        for (int i = 0; i < 8; ++i) {
            for (size_t side = 0; side < Sides; ++side) {
                l[side] = quarterStep(l[side], r[side][i]);
                r[side][i] = l[side];
            }
        }
        for (size_t side = 0; side < Sides; ++side) {
            transpose(r[side]);
            for (int j = 0; j < lanes; ++j)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(running[side] + j * laneLength + 8 * k), r[side][j]);
        }
    }

    // A lane whose runs did not meet started from the low one. From the true
    // L at the end of the lane before (lanes are put right in order), the
    // serial chain corrects it up to where the two agree; from there on they
    // are the same chain.
    for (size_t side = 0; side < Sides; ++side) {
        const int settled = warm.settled(side);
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

// Both sides' lanes, every one of them settled, straight into the frame's
// bytes: per sample the left and right values of all lanes become byte pairs,
// and one transpose of the pairs puts each lane's samples in order.
void quarterLanesToBytes(const int16_t* left, const int16_t* right, __m128i l, __m128i r, uint8_t* out)
{
    const __m128i flip = _mm_set1_epi8(char(0x80));
    for (int k = 0; k < laneLength / 8; ++k) {
        __m128i a[8], b[8];
        loadTile(left, k, a);
        loadTile(right, k, b);
        for (int i = 0; i < 8; ++i) {
            l = quarterStep(l, a[i]);
            r = quarterStep(r, b[i]);
            // packs saturates to -128..127, which is the clamp; the xor adds 128.
            a[i] = _mm_xor_si128(_mm_packs_epi16(_mm_unpacklo_epi16(l, r), _mm_unpackhi_epi16(l, r)), flip);
        }
        transpose(a);
        for (int j = 0; j < lanes; ++j) {
            const int first = j * laneLength + 8 * k;
            if (first + 8 <= samplesPerFrame) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * first), a[j]);
            } else if (first < samplesPerFrame) {
                alignas(16) uint8_t pairs[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(pairs), a[j]);
                std::copy_n(pairs, 2 * (samplesPerFrame - first), out + 2 * first);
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
        const int16_t* const sides[1] = {sums};
        quarterLanes<1>(sides, WarmUp<1>(sides), {running});
        return;
    }
#endif
    runningMixSerial(sums, channelCount, running);
}

void packFrame(const int16_t* left, const int16_t* right, bool stereo, uint8_t* out)
{
    int s = 0;
#if defined(__SSE2__)
    // packs saturates to -128..127, which is the clamp; the xor adds 128.
    const __m128i flip = _mm_set1_epi8(char(0x80));
    if (stereo) {
        for (; s + 8 <= samplesPerFrame; s += 8) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + s));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + s));
            const __m128i bytes = _mm_packs_epi16(_mm_unpacklo_epi16(l, r), _mm_unpackhi_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * s), _mm_xor_si128(bytes, flip));
        }
    } else {
        for (; s + 16 <= samplesPerFrame; s += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + s + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), _mm_xor_si128(_mm_packs_epi16(a, b), flip));
        }
    }
#endif
    const auto byte = [](int16_t running) { return uint8_t(std::clamp(running + 128, 0, 255)); };
    for (; s < samplesPerFrame; ++s) {
        if (stereo) {
            out[2 * s] = byte(left[s]);
            out[2 * s + 1] = byte(right[s]);
        } else {
            out[s] = byte(left[s]);
        }
    }
}

void mixFrameBytes(const int16_t* left, const int16_t* right, int16_t channelCount, bool stereo,
                   int16_t* runningLeft, int16_t* runningRight, uint8_t* out)
{
#if defined(__SSE2__)
    if (channelCount == 4 && stereo) {
        const int16_t* const sides[2] = {left, right};
        const WarmUp<2> warm(sides);
        if (warm.settled(0) == 0xFFFF && warm.settled(1) == 0xFFFF) {
            quarterLanesToBytes(left, right, warm.low[0], warm.low[1], out);
            return;
        }
        quarterLanes<2>(sides, warm, {runningLeft, runningRight});
        packFrame(runningLeft, runningRight, true, out);
        return;
    }
#endif
    runningMix(left, channelCount, runningLeft);
    if (stereo)
        runningMix(right, channelCount, runningRight);
    packFrame(runningLeft, runningRight, stereo, out);
}

} // namespace tamzel
