// The pausable device under a writer of 16-bit samples at a rate of its own
// (the Player in an Amiga model): the device opens at that rate, again after
// a loss, and a pause holds and then plays exactly the samples that were due,
// from the samples themselves, not the Mixer's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "audio/pausable_audio_device.h"

namespace tamzel {
namespace {

constexpr uint32_t ring = AudioDevice::ringSize;
constexpr uint32_t frame = 1920; // a tick at 48000 Hz in stereo

// Plays its ring of samples by hand, as the SDL device does; silence is 0.
class HandPlayedSamples final : public AudioDevice {
public:
    HandPlayedSamples(std::vector<int16_t>* heard, std::vector<uint32_t>* rates) : heard_(heard), rates_(rates) {}
    bool open(bool stereo) override { return openAt(stereo, sampleRate); }
    bool openAt(bool, uint32_t rate) override
    {
        rates_->push_back(rate);
        ring_.fill(0);
        position_ = 0;
        lost_ = false;
        return true;
    }
    void close() override {}
    uint32_t playPosition() override { return position_; }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        for (uint32_t i = 0; i < length; ++i)
            ring_[(offset + i) % ring] = int16_t((int(bytes[i]) - 128) * 256);
        return true;
    }
    bool writeSamples(uint32_t offset, const int16_t* samples, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            ring_[(offset + i) % ring] = samples[i];
        return true;
    }
    bool lost() override { return lost_; }
    void play(uint32_t count)
    {
        if (lost_)
            return; // a lost device plays nothing more
        for (uint32_t i = 0; i < count; ++i) {
            heard_->push_back(ring_[position_]);
            ring_[position_] = 0;
            position_ = (position_ + 1) % ring;
        }
    }
    bool lost_ = false;

private:
    std::vector<int16_t>* heard_;
    std::vector<uint32_t>* rates_;
    std::array<int16_t, ring> ring_{};
    uint32_t position_ = 0;
};

struct Rig {
    std::vector<int16_t> heard, written;
    std::vector<uint32_t> rates;
    HandPlayedSamples* hand = nullptr;
    std::unique_ptr<PausableAudioDevice> device;
    uint32_t offset = 0;

    Rig()
    {
        auto d = std::make_unique<HandPlayedSamples>(&heard, &rates);
        hand = d.get();
        device = std::make_unique<PausableAudioDevice>(std::move(d));
        EXPECT_TRUE(device->openAt(true, 48000));
    }
    // Numbered samples (never 0, and far from any byte's image) whenever the Mixer's rule for room allows.
    void writeWhatFits()
    {
        for (;;) {
            const uint32_t play = device->playPosition();
            const uint32_t room = play > offset ? play - offset : play + ring - offset;
            if (room <= frame)
                return;
            std::array<int16_t, frame> samples{};
            for (int16_t& s : samples) {
                s = int16_t(1 + written.size() % 30000);
                written.push_back(s);
            }
            device->writeSamples(offset, samples.data(), frame);
            offset = (offset + frame) % ring;
        }
    }
    void run(uint32_t count)
    {
        for (uint32_t done = 0; done < count; done += 2048) {
            writeWhatFits();
            hand->play(2048);
        }
        writeWhatFits();
    }
    std::vector<int16_t> sound() const
    {
        std::vector<int16_t> out;
        for (int16_t s : heard)
            if (s != 0)
                out.push_back(s);
        return out;
    }
};

TEST(PausableSamples, APauseAndALossPlayOnWithTheSamplesThatWereDue)
{
    Rig rig;
    rig.run(5 * ring);
    rig.device->setPaused(true);
    rig.run(2 * ring);
    rig.device->setPaused(false);
    rig.run(3 * ring);
    rig.hand->lost_ = true;
    rig.run(ring);
    ASSERT_TRUE(rig.device->awaitingReopen());
    ASSERT_TRUE(rig.device->reopen());
    rig.run(3 * ring);
    // Opened at its rate both times, not at the Mixer's.
    EXPECT_EQ(rig.rates, (std::vector<uint32_t>{48000, 48000}));
    const std::vector<int16_t> sound = rig.sound();
    ASSERT_GT(sound.size(), 8u * ring);
    const std::vector<int16_t> due(rig.written.begin(), rig.written.begin() + std::ptrdiff_t(sound.size()));
    const auto [at, _] = std::mismatch(sound.begin(), sound.end(), due.begin());
    EXPECT_EQ(at, sound.end()) << "nothing lost, nothing repeated; first difference at " << (at - sound.begin());
}

} // namespace
} // namespace tamzel
