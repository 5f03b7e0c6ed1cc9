// A pause in the middle of playback, heard through a device the test plays by
// hand: the sound before the pause, silence from the moment it takes effect,
// then the song going on exactly where it stopped. Compared byte for byte with
// the same module rendered straight through the capture device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "audio/pausable_audio_device.h"
#include "tests/support/hand_played_device.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/playback.h"
#include "replay/sequencer.h"
#include "replay_test_support.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {


constexpr uint32_t ring = AudioDevice::ringSize;

// A Mixer and a Sequencer ticked as the Player's worker ticks them, by the
// test whenever the Mixer would find room for a frame, the speaker playing in
// callback-sized pieces otherwise: playback, but without a clock.
struct Playback {
    std::vector<uint8_t> heard;
    test::HandPlayedDevice* speaker = nullptr;
    PausableAudioDevice* device = nullptr;
    LoadedModule loaded;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<Sequencer> sequencer;
    uint32_t frame = 0;
    uint32_t writeOffset = 0;
    size_t written = 0; // bytes of song the Mixer has written
    bool stereo = true;

    Playback(const std::vector<uint8_t>& bytes, bool stereo) : loaded(loadModuleMemory(bytes))
    {
        auto s = std::make_unique<test::HandPlayedDevice>(&heard);
        speaker = s.get();
        auto d = std::make_unique<PausableAudioDevice>(std::move(s));
        device = d.get();
        mixer = std::make_unique<Mixer>(loaded.module.get(), std::move(d));
        sequencer = std::make_unique<Sequencer>(*loaded.module);
        frame = stereo ? Mixer::frameBufferSize : uint32_t(Mixer::frameSamples);
        this->stereo = stereo;
    }
    StartResult start() { return openForPlayback(loaded.module.get(), mixer.get(), stereo); }
    // Playback starts with sound, a short lead of silence ahead of the first
    // frame rather than a ring. Checks that and forgets it, so the rest of
    // the test counts the song's own bytes (which the comparisons with the
    // straight render then find right after the lead).
    void forgetStartLead()
    {
        const size_t lead = std::min(heard.size(), size_t(PausableAudioDevice::leadFrames * (stereo ? 2 : 1)));
        EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + long(lead), [](uint8_t v) { return v == 128; }));
        heard.erase(heard.begin(), heard.begin() + long(lead));
    }
    // Plays this many bytes, and lets the device look at the position once more
    // at the end, as the worker does after every piece the speaker plays.
    void run(uint32_t bytes)
    {
        uint32_t played = 0;
        while (played < bytes) {
            const uint32_t play = device->playPosition();
            const uint32_t room = play > writeOffset ? play - writeOffset : play + ring - writeOffset;
            if (room > frame) { // the Mixer's rule: never the room exactly
                playTick(*sequencer, *mixer, nullptr);
                writeOffset = (writeOffset + frame) % ring;
                written += frame;
                continue;
            }
            const uint32_t piece = std::min(2048u, bytes - played);
            speaker->play(piece);
            played += piece;
        }
        device->playPosition();
    }
};

std::vector<uint8_t> straightRender(const std::vector<uint8_t>& bytes, bool stereo, size_t length)
{
    LoadedModule loaded = loadModuleMemory(bytes);
    OfflineRenderer renderer(*loaded.module, stereo);
    EXPECT_EQ(renderer.start(), StartResult::Started);
    std::vector<uint8_t> out;
    while (out.size() < length) {
        const auto frame = renderer.renderTick();
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

bool allSilent(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    return std::all_of(bytes.begin() + long(from), bytes.begin() + long(to), [](uint8_t v) { return v == 128; });
}

// Where, within the first `search` bytes after `from`, the heard sound goes on
// as the straight render does from `renderFrom` to the end of what was heard.
std::optional<size_t> resumesAt(const std::vector<uint8_t>& heard, size_t from, const std::vector<uint8_t>& render,
                                size_t renderFrom, size_t search)
{
    for (size_t gap = 0; gap <= search && from + gap < heard.size(); ++gap) {
        const size_t start = from + gap;
        const size_t n = heard.size() - start;
        if (renderFrom + n <= render.size() && allSilent(heard, from, start) &&
            std::equal(heard.begin() + long(start), heard.end(), render.begin() + long(renderFrom)))
            return gap;
    }
    return std::nullopt;
}

TEST(PausedPlayback, HoldsTheSoundAndGoesOnWithNothingLostOrRepeated)
{
    struct Case {
        const char* what;
        bool stereo;
        uint32_t before, paused, after;
    };
    const Case cases[] = {
        {"stereo, a pause longer than the ring", true, ring * 2 + 3000, ring * 3, ring * 2},
        {"stereo, a short pause", true, ring + 5000, 4096, ring * 2},
        {"mono", false, ring + 777, ring, ring * 2},
        {"a pause just after the start", true, 2048, ring, ring * 2},
    };
    const std::vector<uint8_t> tune = test::busyTune();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playback p(tune, c.stereo);
        ASSERT_EQ(p.start(), StartResult::Started);
        p.run(c.before);
        p.forgetStartLead();
        const size_t pausedAt = p.heard.size();
        p.device->setPaused(true);
        p.run(c.paused);
        EXPECT_TRUE(allSilent(p.heard, pausedAt, p.heard.size())) << "silent from the first byte after the pause";
        EXPECT_EQ(p.device->playedBytes(), pausedAt) << "the song's time stands still while paused";
        p.device->setPaused(false);
        p.run(c.after);

        const std::vector<uint8_t> render = straightRender(tune, c.stereo, p.heard.size());
        ASSERT_TRUE(std::equal(p.heard.begin(), p.heard.begin() + long(pausedAt), render.begin()));
        const std::optional<size_t> gap = resumesAt(p.heard, p.heard.size() - c.after, render, pausedAt, 8192);
        ASSERT_TRUE(gap.has_value()) << "after the pause the song goes on from the byte it stopped at";
        EXPECT_EQ(p.device->playedBytes(), p.heard.size() - c.paused - *gap);
    }
}

TEST(PausedPlayback, UnpausedPlaybackIsTheStraightRender)
{
    const std::vector<uint8_t> tune = test::busyTune();
    Playback p(tune, true);
    ASSERT_EQ(p.start(), StartResult::Started);
    p.run(ring * 3);
    p.forgetStartLead();
    const std::vector<uint8_t> render = straightRender(tune, true, p.heard.size());
    EXPECT_TRUE(std::equal(p.heard.begin(), p.heard.end(), render.begin()));
    EXPECT_EQ(p.device->playedBytes(), p.heard.size());
}

TEST(PausedPlayback, DroppingTheQueueSkipsToWhatIsWrittenNext)
{
    struct Case {
        const char* what;
        bool pausedAround; // the drop comes while paused
        uint32_t before, after;
    };
    const Case cases[] = {
        {"while playing", false, ring * 2 + 3000, ring * 2},
        {"while paused", true, ring + 5000, ring * 2},
        {"right after the start", false, 2048, ring * 2},
    };
    const std::vector<uint8_t> tune = test::busyTune();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playback p(tune, true);
        ASSERT_EQ(p.start(), StartResult::Started);
        p.run(c.before);
        p.forgetStartLead();
        const size_t heardBefore = p.heard.size();
        if (c.pausedAround) {
            p.device->setPaused(true);
            p.run(ring);
        }
        const size_t writtenAtDrop = p.written;
        ASSERT_GT(writtenAtDrop, heardBefore) << "sound was queued";
        p.device->dropQueued();
        p.run(4096); // the drop takes effect at the first look
        if (c.pausedAround)
            p.device->setPaused(false);
        p.run(c.after);

        const std::vector<uint8_t> render = straightRender(tune, true, p.written);
        ASSERT_TRUE(std::equal(p.heard.begin(), p.heard.begin() + long(heardBefore), render.begin()));
        // What follows is silence, then the song from the first byte written after the drop.
        const std::optional<size_t> gap = resumesAt(p.heard, heardBefore, render, writtenAtDrop, ring * 2);
        ASSERT_TRUE(gap.has_value()) << "the queued sound is skipped, nothing after it lost";
        EXPECT_LE(*gap, (c.pausedAround ? ring : 0u) + 4096 + 8192) << "the drop is heard at once";
    }
}

} // namespace
} // namespace tamzel
