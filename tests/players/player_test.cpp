// The plug-ins' shared player (players/player.h): times to frames, and seeks
// that land on the frame in the exact mode and in an Amiga model (at a rate
// whose ticks carry a fraction of a frame too), from before
// and from after the target, against one straight render of the demo.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "players/player.h"

namespace {

struct FrameCase {
    int64_t time;
    uint64_t units;
    uint64_t rate;
    uint64_t frame;
};

TEST(FrameAt, RoundsToTheNearestFrameHalvesUp)
{
    const FrameCase cases[] = {
        {0, 1000, 44100, 0},
        {-20, 1000, 44100, 0},                // before the start: the start
        {1, 1000, 44100, 44},                 // 44.1
        {12345, 1000, 44100, 544415},         // 544414.5, the half up
        {55123000, 1000000, 44100, 2430924},  // 2430924.3
        {12345, 1000, 22050, 272207},         // 272207.25
        {20, 1000, 44100, 882},               // a tick, exactly
        {11337, 1000000, 44100, 500},         // 499.96
        {INT64_MAX, 1000, 44100, UINT64_MAX}, // far past any song: saturates
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(tamzel_frame_at(c.time, c.units, c.rate), c.frame) << c.time << " / " << c.units << " at " << c.rate;
    }
}

TEST(TimeOfFrame, RoundsDown)
{
    EXPECT_EQ(tamzel_time_of_frame(544415, 1000, 44100), 12345);
    EXPECT_EQ(tamzel_time_of_frame(882, 1000000, 44100), 20000);
    EXPECT_EQ(tamzel_time_of_frame(881, 1000000, 44100), 19977);
    EXPECT_EQ(tamzel_time_of_frame(UINT64_MAX, 1000000, 44100), INT64_MAX);
}

// A model, and a rate: 11025 Hz ticks carry half a frame.
struct SeekSound {
    tamzel_sound_model model;
    uint32_t rate;
    const char* name;
};
void PrintTo(const SeekSound& sound, std::ostream* out) { *out << sound.name; }

class PlayerSeek : public ::testing::TestWithParam<SeekSound> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tamzel_load_file(TAMZEL_DEMO_MODULE, &module_), TAMZEL_OK);
        settings_.passes = 1;
        settings_.model = GetParam().model;
        settings_.separation = 70;
        settings_.clock = TAMZEL_CLOCK_PAL;
        settings_.rate = GetParam().rate;
        tamzel_player player;
        ASSERT_EQ(tamzel_player_open(&player, module_, 2, &settings_), TAMZEL_OK);
        frameBytes_ = player.frame_bytes;
        endFrame_ = player.end_frame;
        std::vector<unsigned char> piece(65536);
        for (size_t n; (n = tamzel_player_render(&player, piece.data(), piece.size())) > 0;) {
            whole_.insert(whole_.end(), piece.begin(), piece.begin() + long(n));
        }
        tamzel_player_close(&player);
        ASSERT_EQ(whole_.size(), endFrame_ * frameBytes_) << "the end frame is where the render ends";
    }
    void TearDown() override { tamzel_module_free(module_); }

    tamzel_module* module_ = nullptr;
    tamzel_player_settings settings_{};
    size_t frameBytes_ = 0;
    uint64_t endFrame_ = 0;
    std::vector<unsigned char> whole_;
};

TEST_P(PlayerSeek, LandsOnTheFrameFromBeforeAndFromAfterIt)
{
    struct Case {
        uint64_t from;  // where the player stands before the seek
        uint64_t to;
    };
    const uint64_t end = endFrame_;
    const Case cases[] = {
        {0, 1},           {0, 881},         {0, 882},       {0, 123457},  // forward, inside and on ticks
        {200000, 123457}, {200000, 0},      {5, 4},                       // back
        {0, end - 1},     {1000, end},      {1000, end + 5000},           // to the end and past it
    };
    unsigned char scratch[4096];
    for (const Case& c : cases) {
        tamzel_player player;
        ASSERT_EQ(tamzel_player_open(&player, module_, 2, &settings_), TAMZEL_OK);
        tamzel_player_skip(&player, c.from, scratch, sizeof scratch);
        ASSERT_EQ(tamzel_player_frame(&player), c.from);
        ASSERT_EQ(tamzel_player_seek(&player, c.to, scratch, sizeof scratch), TAMZEL_OK);
        uint64_t landed = c.to < end ? c.to : end;
        EXPECT_EQ(tamzel_player_frame(&player), landed) << c.from << " -> " << c.to;
        std::vector<unsigned char> next(3000 * frameBytes_);
        size_t n = tamzel_player_render(&player, next.data(), next.size());
        size_t at = size_t(landed) * frameBytes_;
        size_t want = std::min(next.size(), whole_.size() - at);
        ASSERT_EQ(n, want) << c.from << " -> " << c.to;
        EXPECT_TRUE(std::equal(next.begin(), next.begin() + long(n), whole_.begin() + long(at)))
            << "the bytes after a seek " << c.from << " -> " << c.to << " are the straight render's";
        tamzel_player_close(&player);
    }
}

INSTANTIATE_TEST_SUITE_P(Sounds, PlayerSeek,
                         ::testing::Values(SeekSound{TAMZEL_SOUND_EXACT, 22050, "Exact"},
                                           SeekSound{TAMZEL_SOUND_A500, 22050, "Amiga500"},
                                           SeekSound{TAMZEL_SOUND_A500, 11025, "Amiga500At11025"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
