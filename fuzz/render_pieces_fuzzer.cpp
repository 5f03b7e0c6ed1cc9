// Fuzz target: libtamzel's renders against one straight render of the same
// module. The last 24 bytes of the input choose the render (they lie past the
// sample data of a complete module, where the format ignores bytes): mono or
// stereo, the passes, how many ticks to compare and eight piece sizes, a step
// and a tick to seek to. Three renders must agree with the straight one:
//  - the same ticks fetched in pieces of the chosen sizes: the same bytes and
//    the same end;
//  - a render after tamzel_renderer_seek_step: from the tick the seek lands on,
//    which the renderer's position reports and which must read row 0 of the
//    step, the bytes of the straight render from that tick;
//  - a render after tamzel_renderer_seek_tick: the same from its landing tick,
//    which may not lie after the tick asked for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "tamzel/tamzel.h"

namespace {

using tamzel::fuzzing::ByteSource;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "render_pieces_fuzzer: %s\n", what.c_str());
    std::abort();
}

constexpr size_t parameterBytes = 24;
constexpr uint32_t maxTicks = 120;  // compared after each start
constexpr uint64_t maxLanding = 200; // ticks a seek may land past the start and still be compared
constexpr uint32_t maxSteps = 64;
constexpr uint64_t maxSeekSong = 3000; // ticks of one pass, past which no step seek is made

struct Renderer {
    tamzel_renderer* r = nullptr;
    Renderer(tamzel_module* m, int channels, uint32_t passes)
    {
        if (tamzel_renderer_new(m, channels, passes, &r) != TAMZEL_OK)
            fail("no renderer");
    }
    ~Renderer() { tamzel_renderer_free(r); }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
};

size_t pieceSize(ByteSource& in, size_t frame)
{
    const uint16_t w = in.word();
    switch (w % 8) {
    case 0: return 1;
    case 1: return frame - 1;
    case 2: return frame;
    case 3: return frame + 1;
    default: return 1 + (w >> 3) % (3 * frame);
    }
}

// Renders from r into out until it is full or the song ends; the bytes written.
size_t fill(tamzel_renderer* r, uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const size_t n = tamzel_render(r, out + done, size - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void compareAfterSeek(const char* which, tamzel_renderer* r, const std::vector<uint8_t>& straight,
                      size_t straightBytes, size_t frame)
{
    tamzel_position at{};
    tamzel_renderer_position(r, &at);
    if (at.samples != at.tick * TAMZEL_SAMPLES_PER_TICK)
        fail(std::string(which) + ": landed within a tick");
    if (at.tick > maxLanding)
        return;
    const size_t from = size_t(at.tick) * frame;
    const size_t expected = from < straightBytes ? straightBytes - from : 0;
    std::vector<uint8_t> got(expected + frame);
    const size_t n = fill(r, got.data(), expected);
    if (n != expected || std::memcmp(got.data(), straight.data() + from, n) != 0)
        fail(std::string(which) + ": the render from tick " + std::to_string(at.tick) +
             " differs from the straight one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Loading finds the song's length by playing it through, and a seek plays
    // up to where it lands: both take time in proportion to the song, which a
    // long sequence makes seconds. Short songs show every path of both.
    if (size < parameterBytes || (size >= 32 && uint32_t(data[30] << 8 | data[31]) > maxSteps))
        return 0;
    tamzel_module* module = nullptr;
    if (tamzel_load_memory(data, size, &module) != TAMZEL_OK)
        return 0;
    ByteSource in(std::span<const uint8_t>(data + size - parameterBytes, parameterBytes));
    const int channels = in.flag() ? 2 : 1;
    const uint32_t passes = in.byte() % 3;
    const uint32_t ticks = 1 + in.below(maxTicks);
    const size_t frame = size_t(TAMZEL_SAMPLES_PER_TICK) * size_t(channels);
    std::vector<size_t> pieces;
    for (int p = 0; p < 8; ++p)
        pieces.push_back(pieceSize(in, frame));
    const uint32_t steps = tamzel_module_steps(module);
    const uint32_t seekStep = in.below(steps + 2); // now and then past the sequence
    const uint64_t seekTick = in.below(uint32_t(maxLanding) + 100);

    // Long enough for the compared ticks and for any seek that lands in range.
    const size_t straightTicks = size_t(std::max<uint64_t>(ticks, maxLanding + ticks));
    std::vector<uint8_t> straight(straightTicks * frame);
    size_t straightBytes = 0;
    {
        Renderer r(module, channels, passes);
        straightBytes = fill(r.r, straight.data(), straight.size());
    }

    {
        Renderer r(module, channels, passes);
        const size_t want = std::min(straightBytes, size_t(ticks) * frame);
        std::vector<uint8_t> got(size_t(ticks) * frame);
        size_t done = 0;
        for (size_t p = 0; done < got.size(); p = (p + 1) % pieces.size()) {
            const size_t n = tamzel_render(r.r, got.data() + done, std::min(pieces[p], got.size() - done));
            if (n == 0)
                break;
            done += n;
        }
        if (done != want || std::memcmp(got.data(), straight.data(), done) != 0)
            fail("the render in pieces differs from the straight one");
    }

    if (tamzel_module_duration_ticks(module) <= maxSeekSong) {
        Renderer r(module, channels, passes);
        const tamzel_error e = tamzel_renderer_seek_step(r.r, seekStep);
        if (seekStep >= steps && e != TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE)
            fail("a seek past the sequence gave " + std::string(tamzel_error_text(e)));
        if (e == TAMZEL_OK) {
            tamzel_position at{};
            tamzel_renderer_position(r.r, &at);
            if (at.step != seekStep || at.row != 0)
                fail("seek_step " + std::to_string(seekStep) + " landed on step " + std::to_string(at.step) +
                     " row " + std::to_string(at.row));
            compareAfterSeek("seek_step", r.r, straight, straightBytes, frame);
        } else if (e != TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE && e != TAMZEL_ERROR_STEP_NEVER_REACHED) {
            fail("seek_step gave " + std::string(tamzel_error_text(e)));
        }
    }

    {
        Renderer r(module, channels, passes);
        if (const tamzel_error e = tamzel_renderer_seek_tick(r.r, seekTick); e != TAMZEL_OK)
            fail("seek_tick gave " + std::string(tamzel_error_text(e)));
        tamzel_position at{};
        tamzel_renderer_position(r.r, &at);
        if (at.tick > seekTick)
            fail("seek_tick " + std::to_string(seekTick) + " landed later, on " + std::to_string(at.tick));
        compareAfterSeek("seek_tick", r.r, straight, straightBytes, frame);
    }
    tamzel_module_free(module);
    return 0;
}
