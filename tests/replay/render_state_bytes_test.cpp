// A render's state carried as bytes to another renderer of the same module
// goes on byte for byte as the first would have, in either channel count;
// bytes that do not fit the module are refused and change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/render_state_bytes.h"
#include "replay/song_length.h"
#include "replay_test_support.h"

using namespace tamzel;
using test::readFile;

namespace {

// Renders from tick 0 without a break, as the reference for the continued renders. Each tick's
// frame is appended whole, so the sound of tick t starts at t times the bytes of one tick.
std::vector<uint8_t> straightRender(Module& module, bool stereo, uint64_t ticks)
{
    OfflineRenderer renderer(module, stereo);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    std::vector<uint8_t> out;
    for (uint64_t t = 0; t < ticks; ++t) {
        const auto frame = renderer.renderTick();
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// The state of a stereo renderer landed on tick, as bytes; they read back
// as the same state.
std::vector<uint8_t> stateBytesAt(Module& module, uint64_t tick)
{
    // The source renderer is stereo whatever the caller will render, so a mono renderer that takes
    // these bytes also proves that the state does not depend on the channel count.
    OfflineRenderer renderer(module, true);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    EXPECT_TRUE(renderer.seekTick(tick));
    RenderState state(module);
    EXPECT_TRUE(renderer.takeState(state));
    std::vector<uint8_t> bytes(renderStateSize());
    EXPECT_TRUE(writeRenderState(state, module, bytes));
    RenderState back(module);
    EXPECT_TRUE(readRenderState(bytes, module, back));
    // The tick is compared with the number asked for as well, so a seek that landed elsewhere
    // cannot pass just because both states agree.
    EXPECT_TRUE(back.sameAs(state) && back.tick == tick);
    return bytes;
}

class RenderStateBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = readFile(TAMZEL_DENSE_MODULE);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can
        // dereference loaded.module without a check of their own.
        ASSERT_FALSE(file.empty()) << TAMZEL_DENSE_MODULE;
        loaded = loadModuleMemory(file);
        ASSERT_TRUE(loaded.module);
    }
    std::vector<uint8_t> file;
    LoadedModule loaded;
};

} // namespace

TEST_F(RenderStateBytes, AnotherRendererGoesOnAsTheFirstWouldHave)
{
    Module& module = *loaded.module;
    const uint64_t pass = songTicksForPasses(module, 1);
    constexpr uint64_t heard = 60;
    // The start, inside a row, far into the pass, and a pass later in the loop.
    const std::vector<uint64_t> ticks = {0, 1, 7, 9001, pass + 333};
    // The latest start is pass + 333 and each continuation hears 60 ticks, so the reference has to
    // reach the end of that last stretch.
    const uint64_t last = pass + 333 + heard;
    for (const bool stereo : {true, false}) {
        const std::vector<uint8_t> straight = straightRender(module, stereo, last);
        // Bytes in one tick's frame: 882 in mono and twice that in stereo. Tick 7 in stereo
        // therefore starts at byte 7 * 1764 = 12348 of the reference.
        const size_t tickBytes = stereo ? 1764 : 882;
        for (const uint64_t tick : ticks) {
            SCOPED_TRACE(testing::Message() << "tick " << tick << (stereo ? " stereo" : " mono"));
            const std::vector<uint8_t> bytes = stateBytesAt(module, tick);
            RenderState state(module);
            ASSERT_TRUE(readRenderState(bytes, module, state));
            OfflineRenderer next(module, stereo);
            ASSERT_EQ(next.start(), StartResult::Started);
            ASSERT_TRUE(next.putState(state));
            // Taking the state also moves the renderer's own tick count, before anything is
            // rendered.
            EXPECT_EQ(next.ticks(), tick);
            std::vector<uint8_t> out;
            for (uint64_t t = 0; t < heard; ++t) {
                const auto frame = next.renderTick();
                out.insert(out.end(), frame.begin(), frame.end());
            }
            // For the last start, want + out.size() is exactly the end of the reference, which is
            // why its length must include the ticks heard.
            const auto want = straight.begin() + long(tick * tickBytes);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), want, want + long(out.size())));
        }
    }
}

TEST_F(RenderStateBytes, TheRowReadLastTravelsWithTheState)
{
    Module& module = *loaded.module;
    RenderState state(module);
    // Nothing has been rendered here, so the row found after reading can only have come through
    // the bytes.
    state.lastRow = TickReport{true, 12, 5};
    std::vector<uint8_t> bytes(renderStateSize());
    ASSERT_TRUE(writeRenderState(state, module, bytes));
    RenderState back(module);
    ASSERT_TRUE(readRenderState(bytes, module, back));
    ASSERT_TRUE(back.lastRow.has_value());
    EXPECT_EQ(back.lastRow->step, 12u);
    EXPECT_EQ(back.lastRow->position, 5u);
}

TEST_F(RenderStateBytes, RefusesBytesThatDoNotFitTheModule)
{
    Module& module = *loaded.module;
    // Each case below spoils one thing in a copy of this valid state, so a refusal can be traced
    // to that one change.
    const std::vector<uint8_t> good = stateBytesAt(module, 4321);
    RenderState taken(module);
    ASSERT_TRUE(readRenderState(good, module, taken));
    // What the reader has from offset 0 is the size of the whole image, which the first case
    // exceeds by one.
    const uint64_t size = module.reader().available(0);

    struct Case {
        const char* what;
        void (*spoil)(RenderState&, uint64_t imageSize);
    };
    const Case cases[] = {
        {"a run longer than the image holds", [](RenderState& s, uint64_t n) {
             // A channel without data gets the image's first byte as its start, so the length is
             // judged against a real place. From there n + 1 bytes run one past the end.
             s.channels.channels[0].data = s.channels.channels[0].data ? s.channels.channels[0].data : s.sequencer.module().reader().pointerAt(0);
             s.channels.channels[0].dataAvailable = uint32_t(n + 1);
         }},
        {"a working waveform of a fifth voice", [](RenderState& s, uint64_t) { s.channels.waveformVoice[1] = 4; }},
        {"a window past the working waveform", [](RenderState& s, uint64_t) {
             // Voice 0 is a valid owner of the waveform, which leaves the length as the only
             // fault: 33 bytes of a 32-byte buffer.
             s.channels.waveformVoice[2] = 0;
             s.channels.channels[2].waveOverrideLength = 33;
         }},
        {"a vibrato phase past its table", [](RenderState& s, uint64_t) {
             // The counters are handled as a set: copied out, changed in one field and put back.
             // Phases run 0 to 7, so 8 is the first bad value.
             Sequencer::Counters c = s.sequencer.counters();
             c.vibratoPhase = 8;
             s.sequencer.setCounters(c);
         }},
        {"a row past the track", [](RenderState& s, uint64_t) {
             Sequencer::Counters c = s.sequencer.counters();
             // A track has rows 0 to 15, so 16 is the first one past it.
             c.position = 16;
             s.sequencer.setCounters(c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderState spoilt = taken;
        c.spoil(spoilt, size);
        std::vector<uint8_t> bytes(renderStateSize());
        // Writing accepts the spoilt state; the refusal has to come from the reading side.
        ASSERT_TRUE(writeRenderState(spoilt, module, bytes));
        // The target starts out equal to the good state, so any field written before the refusal
        // shows up when its bytes are compared with good.
        RenderState into = taken;
        EXPECT_FALSE(readRenderState(bytes, module, into));
        std::vector<uint8_t> after(renderStateSize());
        ASSERT_TRUE(writeRenderState(into, module, after));
        EXPECT_EQ(after, good) << "a refused read changed the state";
    }

    RenderState into(module);
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    EXPECT_FALSE(readRenderState(shorter, module, into)) << "bytes one short";
    std::vector<uint8_t> otherLayout = good;
    // Flipping all bits guarantees a first byte different from the one written, whatever it was.
    otherLayout[0] ^= 0xFF;
    EXPECT_FALSE(readRenderState(otherLayout, module, into)) << "another layout";
    std::vector<uint8_t> demo = readFile(TAMZEL_DEMO_MODULE);
    LoadedModule other = loadModuleMemory(demo);
    ASSERT_TRUE(other.module);
    RenderState intoOther(*other.module);
    // The same bytes were accepted for their own module above, so here only the module differs.
    EXPECT_FALSE(readRenderState(good, *other.module, intoOther)) << "another module";
    std::vector<uint8_t> small(renderStateSize() - 1);
    EXPECT_FALSE(writeRenderState(taken, module, small)) << "too little room";
}
