// The Mixer's channel operations as the replay engine drives them: starting
// sample and synth instruments from a module, the volume cap, sides, rates,
// the surplus a high rate leaves, the refusals; and opening and closing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mixer.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

namespace b = tamzel::builder;
using test::storedBytes;
using test::valuesOf;

// Holds count values that climb by one from from, passed through test::stored; valuesOf gives the
// same numbers back, so a test can tell from a value which byte was read.
std::vector<int8_t> ramp(int from, int count)
{
    std::vector<int8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(test::stored(from + i));
    return out;
}

// Steps of 3 from from keep the 64 bytes distinct: table 0 runs 0 to 189 and table 1 runs 7 to
// 196, so a read from the wrong table or position shows in the value.
b::SynthTable tableFrom(int from)
{
    b::SynthTable t{};
    for (int i = 0; i < 64; ++i)
        t[size_t(i)] = test::stored((from + 3 * i) % 256);
    return t;
}

// 1: six bytes 10..15 looping over 12..15, its own volume 20 (never used by
// the Mixer). 2: a 64-byte synth waveform (table 1). 3: a long ramp. 4: a
// two-byte synth waveform. 5: the last sample, which claims 16 bytes of which
// only 4 are in the file.
b::ModuleBuilder channelModule()
{
    return b::ModuleBuilder()
        .name("channels")
        .step({})
        .synthTable(tableFrom(0))
        .synthTable(tableFrom(7))
        .sample(1, b::Sample{.name = "loop", .data = ramp(10, 6), .loopStart = 2, .loopLengthWords = 2, .volume = 20})
        .synth(2, b::waveSynth(1, 32))
        .sample(3, b::Sample{.name = "long", .data = ramp(0, 3000)})
        .synth(4, b::waveSynth(0, 1))
        .sample(5, b::Sample{.name = "cut", .data = ramp(10, 4), .lengthWords = 8});
}

struct MixerRig : test::ScriptedMixer {
    explicit MixerRig(bool stereo = true) : ScriptedMixer(stereo, 4, channelModule()) {}
    MixerChannel& ch(int i) { return *mixer.channel(int16_t(i)); }
};

// Pointers are compared as addresses, not by the bytes behind them, and the doubles exactly. A
// field missing from this list could change without the refusal and stop tests noticing.
bool same(const MixerChannel& a, const MixerChannel& b)
{
    return a.data == b.data && a.dataAvailable == b.dataAvailable && a.waveOverride == b.waveOverride &&
           a.waveOverrideStart == b.waveOverrideStart && a.waveOverrideLength == b.waveOverrideLength &&
           a.length == b.length && a.loopStart == b.loopStart && a.loopLength == b.loopLength &&
           a.volume == b.volume && a.leftSide == b.leftSide && a.readPos == b.readPos && a.active == b.active &&
           a.accumulator == b.accumulator && a.stepLength == b.stepLength;
}

TEST(Mixer, StartChannelPlaysASampleFromItsFirstByteWithItsLoop)
{
    MixerRig rig;
    // At 44100 one output sample uses up one byte, and at volume 64 values come through unscaled,
    // so the list below reads as byte positions 0 to 5, then the loop from position 2: 12, 13, 14,
    // 15, 12.
    ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 1, 44100, 64));
    EXPECT_EQ(valuesOf(rig.ch(0), 11), (std::vector<int>{10, 11, 12, 13, 14, 15, 12, 13, 14, 15, 12}));
}

TEST(Mixer, StartChannelPlaysASynthWaveformLoopingOverItsWholeLength)
{
    MixerRig rig;
    ASSERT_TRUE(rig.mixer.startChannelAtRate(1, 2, 44100, 64));
    // 130 values are two full turns of the 64-byte waveform and two bytes of a third, so both the
    // wrap and its repeat are covered.
    const std::vector<int> values = valuesOf(rig.ch(1), 130);
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(values[size_t(i)], (7 + 3 * (i % 64)) % 256) << i;

    // A waveform of two bytes does not loop.
    ASSERT_TRUE(rig.mixer.startChannelAtRate(2, 4, 44100, 64));
    // Instrument 4 takes the first two bytes of table 0, which are 0 and 3; after them the channel
    // gives 128, the silent level, and goes inactive.
    EXPECT_EQ(valuesOf(rig.ch(2), 4), (std::vector<int>{0, 3, 128, 128}));
    EXPECT_FALSE(rig.ch(2).active);
}

TEST(Mixer, StartChannelTakesVolumeAndRateLeavesTheSideAndClearsTheOverride)
{
    struct Case {
        int32_t volume, stored;
    };
    // The cap works only from above: 100 becomes 64, while -3 is stored as it is.
    const Case cases[] = {{100, 64}, {255, 64}, {65, 64}, {64, 64}, {30, 30}, {0, 0}, {-3, -3}};
    const std::vector<uint8_t> buffer(32, 250);
    for (const Case& c : cases) {
        MixerRig rig;
        // Side and override are set before the start so that their state afterwards means
        // something: pan 1 puts the channel on the right, which must survive, and the override
        // must be gone.
        ASSERT_TRUE(rig.mixer.setChannelSide(3, 1));
        ASSERT_TRUE(rig.mixer.setWaveform(3, buffer.data(), 0, 32));
        ASSERT_TRUE(rig.mixer.startChannelAtRate(3, 1, 11025, c.volume));
        EXPECT_EQ(rig.ch(3).volume, c.stored) << c.volume;
        // The step is output samples per source byte: 44100 / 11025 = 4.
        EXPECT_EQ(rig.ch(3).stepLength, 4.0);
        EXPECT_TRUE(rig.ch(3).active);
        EXPECT_FALSE(rig.ch(3).leftSide);
        EXPECT_EQ(rig.ch(3).waveOverride, nullptr);
        EXPECT_EQ(rig.ch(3).waveOverrideLength, 0);
    }
}

TEST(Mixer, RefusesChannelsOutsideTheCountAndInstrumentsOutside1To15)
{
    MixerRig rig;
    // Two channels are running when the snapshot is taken, so a refused call that touched a
    // neighbour would differ from it.
    ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 1, 8000, 40));
    ASSERT_TRUE(rig.mixer.startChannelAtRate(1, 2, 9000, 50));
    std::vector<MixerChannel> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(rig.ch(i));
    const std::vector<uint8_t> buffer(32, 1);

    struct Case {
        const char* what;
        bool result;
    };
    // The calls run in order while this table is being initialised, so all of them are over before
    // the first check and the snapshot comparison covers their combined effect.
    const Case cases[] = {
        {"startChannel instrument 0", rig.mixer.startChannelAtRate(2, 0, 8000, 40)},
        {"startChannel instrument 16", rig.mixer.startChannelAtRate(2, 16, 8000, 40)},
        {"startChannel channel -1", rig.mixer.startChannelAtRate(-1, 1, 8000, 40)},
        {"startChannel channel 4", rig.mixer.startChannelAtRate(4, 1, 8000, 40)},
        {"stopChannel -1", rig.mixer.stopChannel(-1)},
        {"stopChannel 4", rig.mixer.stopChannel(4)},
        {"setChannelSide -1", rig.mixer.setChannelSide(-1, 1)},
        {"setChannelSide 4", rig.mixer.setChannelSide(4, 1)},
        {"setRate -1", rig.mixer.setRate(-1, 100)},
        {"setRate 4", rig.mixer.setRate(4, 100)},
        {"setVolume -1", rig.mixer.setVolume(-1, 3)},
        {"setVolume 4", rig.mixer.setVolume(4, 3)},
        {"setWaveform -1", rig.mixer.setWaveform(-1, buffer.data(), 0, 32)},
        {"setWaveform 4", rig.mixer.setWaveform(4, buffer.data(), 0, 32)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.result) << c.what;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(same(rig.ch(i), before[size_t(i)])) << "channel " << i << " changed";

    EXPECT_TRUE(rig.mixer.startChannelAtRate(3, 15, 8000, 40)); // an empty instrument, but a valid number
}

TEST(Mixer, SetVolumeCapsAt64AndKeepsEverythingElse)
{
    struct Case {
        int32_t volume, stored;
    };
    const Case cases[] = {{100, 64}, {65, 64}, {64, 64}, {1, 1}, {0, 0}, {-5, -5}};
    for (const Case& c : cases) {
        MixerRig rig;
        ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 1, 22050, 64));
        // Called for its side effect, reading three samples. At 22050 a byte lasts two samples, so
        // readPos is 1 afterwards, and a setVolume that restarted the sample would put it back to
        // 0.
        valuesOf(rig.ch(0), 3);
        ASSERT_TRUE(rig.mixer.setVolume(0, c.volume));
        EXPECT_EQ(rig.ch(0).volume, c.stored) << c.volume;
        EXPECT_EQ(rig.ch(0).readPos, 1);
        EXPECT_TRUE(rig.ch(0).active);
    }
}

TEST(Mixer, SetChannelSideTakesTheSignOfPanInStereoAndLeftInMono)
{
    struct Case {
        bool stereo;
        int32_t pan;
        bool left;
    };
    // In stereo only a negative pan means left, so 0 goes right; in mono the pan makes no
    // difference.
    const Case cases[] = {
        {true, -10000, true}, {true, -1, true},  {true, 0, false},   {true, 10000, false},
        {false, -10000, true}, {false, 0, true}, {false, 10000, true},
    };
    for (const Case& c : cases) {
        MixerRig rig(c.stereo);
        // Starting from the opposite side means the expected value can only come from the call.
        rig.ch(2).leftSide = !c.left;
        ASSERT_TRUE(rig.mixer.setChannelSide(2, c.pan));
        EXPECT_EQ(rig.ch(2).leftSide, c.left) << (c.stereo ? "stereo" : "mono") << " pan " << c.pan;
    }
}

TEST(Mixer, AHighRateLeavesASurplusThatALowerRateUsesUpFirst)
{
    MixerRig rig;
    ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 3, 88200, 64));
    MixerChannel& c = rig.ch(0);
    // A byte is due every half sample at 88200, but a sample moves at most one byte on. Each
    // sample therefore leaves 0.5 over, and 1000 of them leave 500.0.
    valuesOf(c, 1000);
    EXPECT_EQ(c.readPos, 1000);
    EXPECT_EQ(c.accumulator, 500.0);

    ASSERT_TRUE(rig.mixer.setRate(0, 22050));
    EXPECT_EQ(c.accumulator, 500.0);
    // The step is now 2, so a sample that moves one byte on adds 1 and takes 2, lowering the
    // surplus by 1: 500 samples bring it to 0.
    valuesOf(c, 500); // one byte a sample while the surplus lasts
    EXPECT_EQ(c.readPos, 1500);
    valuesOf(c, 4); // then one byte every two samples
    EXPECT_EQ(c.readPos, 1502);
}

TEST(Mixer, StopKeepsTheChannelAndSetRateWorksWhileStopped)
{
    MixerRig rig;
    ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 1, 44100, 64));
    valuesOf(rig.ch(0), 3);
    ASSERT_TRUE(rig.mixer.stopChannel(0));
    // A copy, not a reference, so it keeps the state at the stop for the comparison after setRate.
    MixerChannel stopped = rig.ch(0);
    EXPECT_FALSE(stopped.active);
    EXPECT_EQ(stopped.readPos, 3);
    EXPECT_EQ(valuesOf(rig.ch(0), 2), (std::vector<int>{128, 128}));
    // Rate 0 must not divide by zero; it ends with the step that rate 1 gives, 44100 / 1.
    ASSERT_TRUE(rig.mixer.setRate(0, 0));
    EXPECT_EQ(rig.ch(0).stepLength, 44100.0);
    // With the one expected change made in the copy, same() proves that setRate left the other
    // compared fields alone.
    stopped.stepLength = 44100.0;
    EXPECT_TRUE(same(rig.ch(0), stopped));

    // A new start goes back to the first byte instead of resuming at position 3.
    ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 1, 44100, 64));
    EXPECT_EQ(valuesOf(rig.ch(0), 2), (std::vector<int>{10, 11}));
}

TEST(Mixer, ASampleCutShortByTheFileReadsSilenceAndStillEndsByItsLength)
{
    MixerRig rig;
    ASSERT_TRUE(rig.mixer.startChannelAtRate(0, 5, 44100, 64));
    std::vector<int> want{10, 11, 12, 13};
    // The four bytes present are followed by 12 samples of 128, up to the claimed length of 8
    // words, 16 bytes; only then does the channel go inactive.
    want.resize(16, 128);
    EXPECT_EQ(valuesOf(rig.ch(0), 16), want);
    EXPECT_FALSE(rig.ch(0).active);
}

TEST(Mixer, OpenFailsWithoutAModuleChannelsOrADevice)
{
    test::BuiltModule built(test::plainModule());
    {
        Mixer noModule(nullptr, std::make_unique<test::ScriptedDevice>(std::make_shared<test::DeviceScript>()));
        EXPECT_FALSE(noModule.open(4, true));
    }
    {
        Mixer noDevice(&built.module, nullptr);
        EXPECT_FALSE(noDevice.open(4, true));
        EXPECT_EQ(noDevice.channel(0), nullptr);
    }
    {
        Mixer noChannels(&built.module, std::make_unique<test::ScriptedDevice>(std::make_shared<test::DeviceScript>()));
        EXPECT_FALSE(noChannels.open(0, true));
    }
    auto script = std::make_shared<test::DeviceScript>();
    // The device itself now refuses, with module and channel count valid, so open gets as far as
    // asking it.
    script->opens = false;
    {
        Mixer refused(&built.module, std::make_unique<test::ScriptedDevice>(script));
        EXPECT_FALSE(refused.open(4, true));
        EXPECT_EQ(refused.channel(0), nullptr);
        EXPECT_FALSE(refused.startChannel(0, 1, 8000, 64));
        // Rendering without an open device still returns true, yet nothing reaches the device:
        // writeCount stays 0 below.
        EXPECT_TRUE(refused.renderFrame());
    }
    // The script is shared with the device, so it can still be read after the mixer that owned the
    // device is destroyed.
    EXPECT_EQ(script->openCount, 1);
    EXPECT_EQ(script->writeCount(), 0u);
}

TEST(Mixer, OpensTheDeviceInItsFormatAndClosesItOnce)
{
    for (bool stereo : {true, false}) {
        auto script = std::make_shared<test::DeviceScript>();
        test::BuiltModule built(test::plainModule());
        {
            Mixer mixer(&built.module, std::make_unique<test::ScriptedDevice>(script));
            ASSERT_TRUE(mixer.open(4, stereo));
            EXPECT_EQ(script->stereoAsked, stereo);
            EXPECT_EQ(mixer.frameLength(), stereo ? 1764u : 882u);
            for (int16_t c = 0; c < 4; ++c) {
                const MixerChannel* ch = mixer.channel(c);
                ASSERT_NE(ch, nullptr);
                EXPECT_FALSE(ch->active);
                EXPECT_TRUE(ch->leftSide);
            }
            mixer.close();
            mixer.close();
            EXPECT_EQ(mixer.channel(0), nullptr);
            EXPECT_FALSE(mixer.stopChannel(0));
        }
        // Read after the inner scope ends, so the count covers two explicit closes and the Mixer's
        // destruction; the device must have seen just one close.
        EXPECT_EQ(script->closeCount, 1);
    }
}

} // namespace
} // namespace tamzel
