// The pause of `tamzel-cli play`: a device whose playing the test drives by
// hand, a writer that follows the Mixer's rule for room, and the sound heard
// across pauses: silence while paused, then exactly the sound that was due,
// nothing lost and nothing repeated.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "audio/pausable_audio_device.h"
#include "tests/support/hand_played_device.h"

namespace tamzel {
namespace {

constexpr uint32_t ring = AudioDevice::ringSize;
constexpr uint32_t frame = 1764;

// Writes numbered sound (never 128) whenever the Mixer would: when the room
// from its write offset to the play position, equal positions counting as a
// whole ring, holds more than a frame.
class Writer {
public:
    explicit Writer(AudioDevice& device) : device_(device) {}
    void writeWhatFits()
    {
        for (;;) {
            const uint32_t play = device_.playPosition();
            const uint32_t room = play > offset_ ? play - offset_ : play + ring - offset_;
            if (room <= frame) // the Mixer's rule: a frame never fills the room exactly
                return;
            std::array<uint8_t, frame> bytes{};
            for (uint8_t& b : bytes) {
                b = uint8_t(written_.size() % 127);
                written_.push_back(b);
            }
            device_.write(offset_, bytes.data(), frame);
            offset_ = (offset_ + frame) % ring;
        }
    }
    const std::vector<uint8_t>& written() const { return written_; }

private:
    AudioDevice& device_;
    uint32_t offset_ = 0;
    std::vector<uint8_t> written_;
};

std::vector<uint8_t> withoutSilence(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    for (uint8_t b : bytes)
        if (b != 128)
            out.push_back(b);
    return out;
}

struct Rig {
    std::vector<uint8_t> heard;
    test::HandPlayedDevice* hand = nullptr;
    std::unique_ptr<PausableAudioDevice> device;
    std::unique_ptr<Writer> writer;

    Rig()
    {
        auto d = std::make_unique<test::HandPlayedDevice>(&heard);
        hand = d.get();
        device = std::make_unique<PausableAudioDevice>(std::move(d));
        device->open(true);
        writer = std::make_unique<Writer>(*device);
    }
    // The device plays in callback-sized pieces, the writer keeping up.
    void run(uint32_t bytes)
    {
        for (uint32_t done = 0; done < bytes; done += 2048) {
            writer->writeWhatFits();
            hand->play(2048);
        }
        writer->writeWhatFits();
    }
};

TEST(PausableDevice, PlaysThroughUntouchedWithoutPause)
{
    Rig rig;
    rig.run(ring * 4);
    const std::vector<uint8_t> heard = withoutSilence(rig.heard);
    ASSERT_GT(heard.size(), ring * 2);
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), rig.writer->written().begin()));
}

TEST(PausableDevice, PauseSilencesAtOnceAndResumeLosesAndRepeatsNothing)
{
    struct Case {
        const char* what;
        uint32_t before, paused, between, pausedAgain;
    };
    const Case cases[] = {
        {"a long pause", ring * 2, ring * 3, ring * 3, 0},
        {"a pause shorter than the ring", ring + 6000, 4096, ring * 2, 0},
        {"a second pause while resumed sound is still being queued", ring * 2, ring, 2048, ring},
        {"a pause right after starting", 2048, ring, ring * 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.run(c.before);
        const size_t pausedAt = rig.heard.size();
        rig.device->setPaused(true);
        const size_t writtenBeforePause = rig.writer->written().size();
        rig.run(c.paused);
        // Silent from the first look at the position after the request.
        EXPECT_EQ(withoutSilence({rig.heard.begin() + long(pausedAt) + 2048, rig.heard.end()}).size(), 0u);
        EXPECT_EQ(rig.writer->written().size(), writtenBeforePause) << "the writer is held while paused";
        rig.device->setPaused(false);
        rig.run(c.between);
        if (c.pausedAgain) {
            rig.device->setPaused(true);
            rig.run(c.pausedAgain);
            rig.device->setPaused(false);
        }
        rig.run(ring * 3);
        const std::vector<uint8_t> heard = withoutSilence(rig.heard);
        const std::vector<uint8_t>& written = rig.writer->written();
        ASSERT_GT(heard.size(), writtenBeforePause);
        ASSERT_LE(heard.size(), written.size());
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), written.begin()))
            << "what is heard is what was written, in order, without gaps or repeats";
    }
}

TEST(PausableDevice, ALostDeviceHoldsTheWriterUntilReopenedAndLosesOrRepeatsNothing)
{
    struct Case {
        const char* what;
        uint32_t before, gone;
        bool pausedMeanwhile;
    };
    const Case cases[] = {
        {"a loss mid-song", ring * 2 + 3000, ring * 2, false},
        {"a loss right after the start", 2048, ring, false},
        {"a pause while lost, resumed after the reopen", ring + 5000, ring, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.run(c.before);
        rig.hand->takeAway();
        rig.run(2048); // the loss is seen at the first look
        EXPECT_TRUE(rig.device->awaitingReopen()) << "waits for the keeper";
        EXPECT_TRUE(rig.device->soundLost());
        const size_t writtenAtLoss = rig.writer->written().size();
        const int touches = rig.hand->touches;
        if (c.pausedMeanwhile)
            rig.device->setPaused(true);
        for (uint32_t done = 0; done < c.gone; done += 2048)
            rig.writer->writeWhatFits(); // the worker looking while the device is gone
        EXPECT_EQ(rig.hand->touches, touches) << "the held worker keeps off the device";
        EXPECT_EQ(rig.writer->written().size(), writtenAtLoss) << "nothing is written into a ring nobody plays";
        EXPECT_FALSE(rig.device->reopen()) << "the server is still gone";
        EXPECT_TRUE(rig.device->awaitingReopen());
        rig.hand->gone = false;
        ASSERT_TRUE(rig.device->reopen());
        EXPECT_FALSE(rig.device->awaitingReopen());
        rig.run(ring);
        if (c.pausedMeanwhile) {
            EXPECT_FALSE(rig.device->soundLost());
            rig.device->setPaused(false);
        }
        rig.run(ring * 3);
        EXPECT_FALSE(rig.device->soundLost());
        const std::vector<uint8_t> heard = withoutSilence(rig.heard);
        const std::vector<uint8_t>& written = rig.writer->written();
        ASSERT_GT(heard.size(), writtenAtLoss);
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), written.begin()))
            << "the song goes on from where the sound stopped, in order, without gaps or repeats";
    }
}

} // namespace
} // namespace tamzel
