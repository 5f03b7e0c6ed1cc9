// Frames of four channels: the running mix that carries L and R from sample to
// sample and starts again at every frame, the output saturating at 0 and 255,
// mono and interleaved stereo. Each example goes through the Mixer's frame
// and through the plain per-sample reference.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/frame_mix.h"
#include "audio/mixer.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

using test::play;

// Channel contents outlive the channels that point at them.
struct Contents {
    std::vector<uint8_t>& keep(std::vector<uint8_t> bytes)
    {
        kept.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
        return *kept.back();
    }
    std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
};

// A channel that gives value for ever (a three-byte loop of it).
void steady(MixerChannel& c, Contents& contents, uint8_t value)
{
    std::vector<uint8_t>& bytes = contents.keep({value, value, value});
    play(c, bytes, 0, 3);
}

struct Example {
    std::string name;
    bool stereo;
    std::function<void(test::ScriptedMixer&, Contents&)> setUp;
    std::vector<int> begins; // the frame's first bytes
    int restIs = -1;         // every later byte, when not -1
};

MixerChannel& ch(test::ScriptedMixer& m, int i) { return *m.mixer.channel(int16_t(i)); }

std::vector<Example> examples()
{
    return {
        {"all channels silent, mono", false, [](test::ScriptedMixer&, Contents&) {}, {128}, 128},
        {"all channels silent, stereo", true, [](test::ScriptedMixer&, Contents&) {}, {128, 128}, 128},
        {"an impulse decays by the channel count",
         false,
         [](test::ScriptedMixer& m, Contents& k) { play(ch(m, 1), k.keep({228})); },
         {153, 134, 129, 128, 128},
         128},
        {"a steady sum settles at a third",
         false,
         [](test::ScriptedMixer& m, Contents& k) {
             for (int i = 0; i < 4; ++i)
                 steady(ch(m, i), k, 160);
         },
         {160, 168, 170, 170, 170},
         170},
        {"a loud mono mix saturates instead of wrapping",
         false,
         [](test::ScriptedMixer& m, Contents& k) {
             for (int i = 0; i < 4; ++i)
                 steady(ch(m, i), k, 255);
         },
         {255, 255, 255, 255, 255, 255},
         255},
        // L itself is not clamped: after three loud samples it stands at 166,
        // and decays from there, not from 127.
        {"the running value carries on past the clamp",
         false,
         [](test::ScriptedMixer& m, Contents& k) {
             for (int i = 0; i < 4; ++i)
                 play(ch(m, i), k.keep({255, 255, 255}));
         },
         {255, 255, 255, 169, 138, 130, 128},
         128},
        {"a quiet mono mix saturates at 0",
         false,
         [](test::ScriptedMixer& m, Contents& k) {
             for (int i = 0; i < 4; ++i)
                 steady(ch(m, i), k, 0);
         },
         {0, 0, 0, 0},
         0},
        {"stereo: channels 0 and 3 left, 1 and 2 right",
         true,
         [](test::ScriptedMixer& m, Contents& k) {
             const int32_t pans[4] = {-10000, 10000, 10000, -10000};
             const uint8_t values[4] = {255, 0, 0, 255};
             for (int i = 0; i < 4; ++i) {
                 m.mixer.setChannelSide(int16_t(i), pans[i]);
                 steady(ch(m, i), k, values[i]);
             }
         },
         {191, 64, 207, 48, 211, 44, 212, 43, 212, 43}},
    };
}

std::vector<uint8_t> frameOf(test::ScriptedMixer& m)
{
    const uint8_t* f = m.mixer.frameBuffer();
    return {f, f + m.mixer.frameLength()};
}

void expectFrame(const Example& e, const std::vector<uint8_t>& frame, const char* how)
{
    ASSERT_EQ(frame.size(), e.stereo ? 1764u : 882u) << e.name;
    for (size_t i = 0; i < e.begins.size(); ++i)
        EXPECT_EQ(frame[i], e.begins[i]) << e.name << " (" << how << "), byte " << i;
    if (e.restIs >= 0) {
        for (size_t i = e.begins.size(); i < frame.size(); ++i)
            ASSERT_EQ(frame[i], e.restIs) << e.name << " (" << how << "), byte " << i;
    }
}

TEST(Frame, MixesTheExamplesThroughTheMixer)
{
    for (const Example& e : examples()) {
        test::ScriptedMixer m(e.stereo);
        Contents contents;
        e.setUp(m, contents);
        ASSERT_TRUE(m.mixer.renderFrame());
        expectFrame(e, frameOf(m), "Mixer");
        EXPECT_EQ(m.script->writeCount(), 1u) << e.name;
    }
}

TEST(Frame, MixesTheExamplesThroughThePlainReference)
{
    for (const Example& e : examples()) {
        test::ScriptedMixer m(e.stereo);
        Contents contents;
        e.setUp(m, contents);
        std::vector<uint8_t> frame(m.mixer.frameLength());
        mixFramePlain(m.mixer.channel(0), 4, e.stereo, frame.data());
        expectFrame(e, frame, "reference");
    }
}

TEST(Frame, EveryFrameStartsTheRunningMixAgain)
{
    test::ScriptedMixer m(false);
    Contents contents;
    for (int i = 0; i < 4; ++i)
        steady(*m.mixer.channel(int16_t(i)), contents, 160);
    for (int frame = 0; frame < 3; ++frame) {
        m.script->play = m.mixer.writeOffset(); // room for every frame
        ASSERT_TRUE(m.mixer.renderFrame());
        const std::vector<uint8_t> bytes = frameOf(m);
        EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 4), (std::vector<int>{160, 168, 170, 170}))
            << "frame " << frame;
    }
}

TEST(Frame, FewerOrMoreChannelsDivideByTheirCount)
{
    struct Case {
        int16_t channels;
        std::vector<int> begins;
    };
    // Every channel gives 160 (+32): L = (L + 32 n) / n.
    const Case cases[] = {
        {1, {160, 192, 224, 255}},   // L grows by 32 a sample
        {2, {160, 176, 184, 188}},   // settles at 64
        {3, {160, 170, 174, 175}},   // at 48
        {5, {160, 166, 167, 167}},   // at 40
    };
    for (const Case& c : cases) {
        test::ScriptedMixer m(false, c.channels);
        Contents contents;
        for (int16_t i = 0; i < c.channels; ++i)
            steady(*m.mixer.channel(i), contents, 160);
        ASSERT_TRUE(m.mixer.renderFrame());
        const std::vector<uint8_t> bytes = frameOf(m);
        EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 4), c.begins) << c.channels << " channels";
    }
}

} // namespace
} // namespace tamzel
