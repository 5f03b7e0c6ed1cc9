// Shared by the replay tests: sound devices whose behaviour a test sets (never
// waits, never opens, stalls), a listener that records the notifications, and
// a rig that loads a module from builder values and opens a Player offline, so
// a test drives the sequencer tick by tick and reads the voices and channels.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "audio/mixer_channel.h"
#include "module/module_file.h"
#include "replay/player.h"
#include "tools/module_builder.h"

namespace tamzel::test {

namespace b = tamzel::builder;

// What a test device does, and what it saw. Shared with the test by pointer so
// it can be read after the Player (and with it the device) is gone.
struct DeviceLog {
    enum class Mode { NeverWaits, FailsToOpen, Stalled };
    Mode mode = Mode::NeverWaits;
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> writes{0};
    std::atomic<int> alive{0};
};

class TestDevice : public AudioDevice {
public:
    explicit TestDevice(std::shared_ptr<DeviceLog> log) : log_(std::move(log)) { ++log_->alive; }
    ~TestDevice() override { --log_->alive; }

    bool open(bool) override
    {
        ++log_->opens;
        return log_->mode != DeviceLog::Mode::FailsToOpen;
    }
    void close() override { ++log_->closes; }
    // Never waits: the play position is always where the next write goes, which
    // counts as a whole free ring. Stalled: the position never leaves 0.
    uint32_t playPosition() override { return log_->mode == DeviceLog::Mode::Stalled ? 0 : next_; }
    bool write(uint32_t offset, const uint8_t*, uint32_t length) override
    {
        next_ = (offset + length) % ringSize;
        ++log_->writes;
        return true;
    }

private:
    std::shared_ptr<DeviceLog> log_;
    uint32_t next_ = 0;
};

inline std::unique_ptr<AudioDevice> makeTestDevice(std::shared_ptr<DeviceLog> log)
{
    return std::make_unique<TestDevice>(std::move(log));
}

// Records every notification; called on one thread at a time in these tests.
class RecordingListener : public PlayerListener {
public:
    struct Shown {
        uint32_t step, position;
        bool operator==(const Shown&) const = default;
    };
    void showStepAndPosition(uint32_t step, uint32_t position) override { shown.push_back({step, position}); }
    void drawWaveform(int16_t voice, const uint8_t*) override { drawn.push_back(voice); }

    std::vector<Shown> shown;
    std::vector<int16_t> drawn;
};

// The rate a channel was last given, read back from its step length.
inline int32_t rateOf(const MixerChannel& c) { return int32_t(std::lround(44100.0 / c.stepLength)); }

// Unsigned sound byte u (128 = silence) as a synth table stores it.
inline int8_t stored(int u) { return int8_t(u - 128); }

// A table whose first entries are the given unsigned values, the rest silence.
inline b::SynthTable tableOf(std::initializer_list<int> unsignedValues)
{
    b::SynthTable t = b::constantTable(0);
    size_t k = 0;
    for (int u : unsignedValues)
        t[k++] = stored(u);
    return t;
}

// A track with the given rows set and the rest empty.
inline b::Track trackOf(std::initializer_list<std::pair<int, b::Row>> rows)
{
    b::Track t{};
    for (const auto& [index, row] : rows)
        t[size_t(index)] = row;
    return t;
}

// One step with voice 0 on track 1 and the other voices on track 0 (empty).
inline b::Step voice0(uint16_t track = 1, int8_t soundTranspose = 0, int8_t noteTranspose = 0)
{
    return {b::Entry{track, soundTranspose, noteTranspose}, b::Entry{}, b::Entry{}, b::Entry{}};
}

// A Player on a module built from builder values, opened offline on a device
// that never waits, with a recording listener.
struct Rig {
    explicit Rig(const b::ModuleBuilder& builder, bool stereo = true)
        : log(std::make_shared<DeviceLog>()), loaded(loadModuleMemory(builder.build()))
    {
        EXPECT_TRUE(loaded.ok());
        player = std::make_unique<Player>(loaded.module.get(), &listener, stereo, makeTestDevice(log));
        EXPECT_EQ(player->startOffline(), 0);
    }

    Player& p() { return *player; }
    VoiceState& voice(int i) { return player->voice(i); }
    MixerChannel& channel(int i) { return *player->mixer()->channel(int16_t(i)); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            player->sequencerTick();
    }
    // The first row is read on the sixth tick at the starting speed of 6.
    void toFirstRow() { ticks(6); }

    std::shared_ptr<DeviceLog> log;
    LoadedModule loaded;
    RecordingListener listener;
    std::unique_ptr<Player> player;
};

} // namespace tamzel::test
