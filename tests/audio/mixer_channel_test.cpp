// One channel on its own: the scaled byte on its side, the rate as bytes held
// for whole output samples with at most one advance each, the end of the run,
// the loop, the override window, and bytes that lie past the module image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mixer.h"
#include "audio/mixer_channel.h"
#include "audio_test_support.h"

namespace tamzel {
namespace {

using test::play;
using test::valuesOf;

// The byte's distance from the midpoint 128 is multiplied by the volume, divided by 64 and put
// back on 128. Volume 33 with byte 50 gives -78 * 33 = -2574, and a 64th of that, -40.2, rounds
// down to -41 and so to 87; rounding toward zero would give 88. At volume 1 the byte 127 stays 127
// while 129 falls to 128.
TEST(MixerChannel, ScalesTheByteByVolumeRoundingTowardMinusInfinity)
{
    struct Case {
        int32_t volume;
        uint8_t byte;
        int value;
    };
    const Case cases[] = {
        {64, 0, 0}, {64, 255, 255}, {64, 200, 200}, {33, 50, 87}, {1, 127, 127},
        {1, 129, 128}, {1, 0, 126}, {0, 0, 128}, {0, 255, 128}, {0, 77, 128},
    };
    for (const Case& c : cases) {
        for (bool left : {true, false}) {
            // Declared before the channel because the channel only points at these bytes.
            const std::vector<uint8_t> run{c.byte};
            MixerChannel ch;
            play(ch, run);
            ch.volume = c.volume;
            ch.leftSide = left;
            uint8_t l, r;
            ch.nextSample(l, r);
            EXPECT_EQ(left ? l : r, c.value) << "volume " << c.volume << " byte " << int(c.byte);
            EXPECT_EQ(left ? r : l, 128) << "the other side stays silent";
        }
    }
}

TEST(MixerChannel, InactiveOrWithoutDataGivesSilenceAndDoesNotMove)
{
    const std::vector<uint8_t> run{10, 20, 30};
    MixerChannel stopped;
    play(stopped, run);
    stopped.active = false;
    MixerChannel empty;
    play(empty, run);
    empty.data = nullptr;
    // The two are silent for different reasons: one has data but is not active, the other is
    // active but has no data.
    for (MixerChannel* c : {&stopped, &empty}) {
        // Both values are off zero, so a reset would show as well as an advance.
        c->readPos = 1;
        c->accumulator = 0.25;
        for (int i = 0; i < 5; ++i) {
            uint8_t l, r;
            c->nextSample(l, r);
            EXPECT_EQ(l, 128);
            EXPECT_EQ(r, 128);
        }
        EXPECT_EQ(c->readPos, 1);
        EXPECT_EQ(c->accumulator, 0.25);
    }
}

TEST(MixerChannel, HoldsEachByteForTheRateAndAdvancesAtMostOncePerSample)
{
    struct Case {
        int32_t rate;
        std::vector<int> values;
        // What the accumulator holds after the listed samples. Each sample adds 1 and each advance
        // takes off the step length. At 88200 the step is 0.5, so every sample leaves half a unit
        // over and six leave 3.0; at 14700 the step is 3 and the second advance uses up the sixth
        // sample exactly.
        double accumulatorAfter;
    };
    const std::vector<uint8_t> run{10, 11, 12, 13, 14, 15, 16, 17};
    const Case cases[] = {
        {44100, {10, 11, 12, 13, 14, 15}, 0.0},
        {22050, {10, 10, 11, 11, 12, 12}, 0.0},
        // Not every second byte: one advance a sample, the surplus kept.
        {88200, {10, 11, 12, 13, 14, 15}, 3.0},
        {14700, {10, 10, 10, 11, 11, 11}, 0.0},
    };
    for (const Case& c : cases) {
        MixerChannel ch;
        play(ch, run);
        ch.stepLength = stepLengthForRate(c.rate);
        EXPECT_EQ(valuesOf(ch, int(c.values.size())), c.values) << "rate " << c.rate;
        EXPECT_DOUBLE_EQ(ch.accumulator, c.accumulatorAfter) << "rate " << c.rate;
    }
}

TEST(MixerChannel, RatesOfZeroAndBelowActAsOneByteASecond)
{
    // The rate -44100 tells a lower limit from a dropped sign: taken as 44100 it would advance
    // after the first sample.
    for (int32_t rate : {0, -1, -44100, 1}) {
        const std::vector<uint8_t> run{10, 20, 30};
        MixerChannel ch;
        play(ch, run);
        ch.stepLength = stepLengthForRate(rate);
        // One sample more than the step of 44100: the first byte fills indices 0 to 44099, and
        // index 44100 is the first to show the advance.
        const std::vector<int> values = valuesOf(ch, 44101);
        EXPECT_EQ(values[0], 10) << rate;
        EXPECT_EQ(values[44099], 10) << rate;
        EXPECT_EQ(values[44100], 20) << "rate " << rate << ": one advance after 44100 samples";
    }
}

TEST(MixerChannel, EndsAfterTheLastByteOrLoopsOnlyWhenTheLoopIsLongerThanTwo)
{
    struct Case {
        std::vector<uint8_t> run;
        // A loop turns back at start plus length, not at the end of the run: 2+3 turns at 5, so
        // byte 15 is not heard. When the length is 2 or less the pair is ignored and the run plays
        // to its last byte.
        uint16_t loopStart, loopLength;
        std::vector<int> values;
        // Silence at the end of a row can mean a finished channel or a position past the bytes;
        // this flag tells the first row from the last.
        bool activeAfter;
    };
    const std::vector<uint8_t> six{10, 11, 12, 13, 14, 15};
    const Case cases[] = {
        {{10, 11, 12}, 0, 0, {10, 11, 12, 128, 128}, false},
        {six, 2, 3, {10, 11, 12, 13, 14, 12, 13, 14, 12}, true},
        {six, 2, 2, {10, 11, 12, 13, 14, 15, 128, 128}, false},
        {six, 4, 1, {10, 11, 12, 13, 14, 15, 128}, false},
        {six, 0, 6, {10, 11, 12, 13, 14, 15, 10, 11}, true},
        {six, 3, 3, {10, 11, 12, 13, 14, 15, 13, 14, 15, 13}, true},
        // A loop that reaches past the bytes plays on to its own end; what
        // lies past the image reads silence.
        {six, 4, 4, {10, 11, 12, 13, 14, 15, 128, 128, 14, 15, 128}, true},
    };
    for (const Case& c : cases) {
        MixerChannel ch;
        play(ch, c.run, c.loopStart, c.loopLength);
        EXPECT_EQ(valuesOf(ch, int(c.values.size())), c.values) << "loop " << c.loopStart << "+" << c.loopLength;
        EXPECT_EQ(ch.active, c.activeAfter) << "loop " << c.loopStart << "+" << c.loopLength;
    }
}

TEST(MixerChannel, ReadsTheOverrideWindowInsteadOfTheRun)
{
    std::vector<uint8_t> wave(64);
    std::vector<uint8_t> buffer(32);
    for (size_t i = 0; i < 64; ++i)
        wave[i] = uint8_t(100 + i);
    for (size_t i = 0; i < 32; ++i)
        buffer[i] = uint8_t(200 + i);

    struct Case {
        uint16_t start, length;
        // Values at read positions 3, 10 and 40, which are 103, 110 and 140 when they come from
        // the run. Buffer bytes are counted from the window's start: 8+4 reads buffer byte 2 at
        // position 10, hence 202, and 36+10 reads byte 4 at position 40, hence 204.
        int at3, at10, at40;
    };
    const Case cases[] = {
        {0, 32, 203, 210, 140},
        {8, 4, 103, 202, 140},
        {36, 10, 103, 110, 204},
        {0, 0, 103, 110, 140}, // length 0: no override
    };
    for (const Case& c : cases) {
        MixerChannel ch;
        play(ch, wave, 0, 64);
        ch.setWaveform(buffer.data(), c.start, c.length);
        // At one byte a sample the index is also the read position, and 64 samples take the
        // channel through exactly one pass of its loop.
        const std::vector<int> values = valuesOf(ch, 64);
        EXPECT_EQ(values[3], c.at3) << c.start << "+" << c.length;
        EXPECT_EQ(values[10], c.at10) << c.start << "+" << c.length;
        EXPECT_EQ(values[40], c.at40) << c.start << "+" << c.length;
        // The window does not change the loop: the run starts again at 64.
        EXPECT_EQ(ch.readPos, 0);
        EXPECT_TRUE(ch.active);
    }
}

TEST(MixerChannel, AnOverrideWithoutABufferReadsTheRun)
{
    const std::vector<uint8_t> run{10, 11, 12, 13};
    MixerChannel ch;
    play(ch, run, 0, 4);
    // The window would cover all four bytes, so the null pointer alone has to turn the override
    // off.
    ch.setWaveform(nullptr, 0, 32);
    EXPECT_EQ(valuesOf(ch, 4), (std::vector<int>{10, 11, 12, 13}));
}

TEST(MixerChannel, StartClearsTheOverrideAndRewindsButKeepsVolumeSideAndRate)
{
    const std::vector<uint8_t> run{10, 11, 12, 13};
    const std::vector<uint8_t> buffer(32, 250);
    MixerChannel ch;
    play(ch, run, 0, 4);
    ch.volume = 40;
    ch.leftSide = false;
    ch.stepLength = 3.5;
    ch.setWaveform(buffer.data(), 0, 32);
    // Nine samples at 3.5 a byte leave the read position at 2 and the accumulator at 2.0, so the
    // zeros expected below must come from start().
    valuesOf(ch, 9);
    ch.start(run.data(), run.size(), 4, 0, 4);
    EXPECT_EQ(ch.readPos, 0);
    EXPECT_EQ(ch.accumulator, 0.0);
    EXPECT_EQ(ch.waveOverride, nullptr);
    EXPECT_EQ(ch.waveOverrideLength, 0);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_FALSE(ch.leftSide);
    EXPECT_EQ(ch.stepLength, 3.5);
}

TEST(MixerChannel, BytesPastTheImageReadSilenceWhileTheRunPlaysOnAndEnds)
{
    // Four bytes exist; the run claims eight.
    const std::vector<uint8_t> image{10, 11, 12, 13};
    MixerChannel ch;
    ch.start(image.data(), image.size(), 8, 0, 0);
    // start() leaves volume and step length as they were, so the test sets them itself.
    ch.volume = 64;
    ch.stepLength = 1.0;
    ch.active = true;
    // Samples 4 to 7 are silent for want of bytes, 8 and 9 because the run is over. The values
    // look alike, so the check of active is what shows the end.
    EXPECT_EQ(valuesOf(ch, 10), (std::vector<int>{10, 11, 12, 13, 128, 128, 128, 128, 128, 128}));
    EXPECT_FALSE(ch.active);

    MixerChannel looping;
    looping.start(image.data(), image.size(), 8, 2, 6);
    looping.volume = 64;
    looping.stepLength = 1.0;
    looping.active = true;
    // The loop turns back at 2+6 = 8, so byte 12 returns at sample 8: positions without bytes take
    // their full time and are not skipped.
    EXPECT_EQ(valuesOf(looping, 11), (std::vector<int>{10, 11, 12, 13, 128, 128, 128, 128, 12, 13, 128}));
}

} // namespace
} // namespace tamzel
