// Shared by the replay tests: sound devices whose behaviour a test sets (never
// waits, never opens, stalls), a listener that records the notifications,
// channels that record every operation the sequencer makes, and a rig that
// loads a module from builder values and ticks a Sequencer into those channels,
// so a test reads the voices and the channel calls tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audio_device.h"
#include "audio/period_rate.h"
#include "audio/channels.h"
#include "module/module_file.h"
#include "replay/player_listener.h"
#include "replay/sequencer.h"
#include "replay/start_result.h"
#include "tools/module_builder.h"

namespace tamzel {
// Start results in words in test failures.
inline void PrintTo(StartResult result, std::ostream* out) { *out << startResultText(result); }
} // namespace tamzel

namespace tamzel::test {

// A file's bytes; none when it cannot be read.
inline std::vector<uint8_t> readFile(const char* path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// A note on every row of a sawtooth that never crosses the zero line, so the
// song's own bytes are never silence and a gap or a repeat in what is heard
// cannot hide.
inline std::vector<uint8_t> busyTune()
{
    namespace b = tamzel::builder;
    std::vector<int8_t> saw(400);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = int8_t(20 + int(i % 100));
    b::Track t{};
    for (size_t r = 0; r < 16; ++r)
        t[r] = b::note(int8_t(1 + (r * 5) % 30), 1);
    return b::ModuleBuilder()
        .name("busy")
        .sample(1, b::Sample{.name = "saw", .data = saw, .loopLengthWords = 200})
        .track(1, t)
        .step({b::Entry{1}, b::Entry{1, 0, 7}, b::Entry{0}, b::Entry{0}})
        .step({b::Entry{1, 0, 3}, b::Entry{1}, b::Entry{0}, b::Entry{0}})
        .build();
}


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
    std::atomic<int> polls{0};
    // What the device answers when asked how long the missing bytes take.
    std::atomic<int> msUntilPlayed{10};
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
    uint32_t playPosition() override
    {
        ++log_->polls;
        return log_->mode == DeviceLog::Mode::Stalled ? 0 : next_;
    }
    int msUntilPlayed(uint32_t) override { return log_->msUntilPlayed; }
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

// One channel operation as the sequencer made it.
struct ChannelCall {
    enum class Op { Start, Stop, Rate, Volume, Waveform };
    Op op;
    int16_t channel = 0;
    uint8_t instrument = 0; // Start
    int32_t rate = 0;       // Start, Rate: what the 8-bit Mixer plays, rateFromPeriod(period)
    int32_t volume = 0;     // Start, Volume
    const uint8_t* buffer = nullptr; // Waveform: the buffer handed over,
    uint16_t start = 0, length = 0;  // its window,
    Waveform bytes{};                // and what it held at the call
};

// Records every operation in order; each one is accepted.
class RecordingChannels : public Channels {
public:
    // What a channel was last told, folded from the calls.
    struct Heard {
        bool playing = false; // started, and not stopped since
        int starts = 0;
        int stops = 0;
        uint8_t instrument = 0;
        int32_t rate = -1;   // -1: never set
        int32_t volume = -1; // -1: never set
        const uint8_t* waveform = nullptr; // the last buffer handed over; a start drops it
    };

    bool startChannel(int16_t channel, uint8_t instrument, uint16_t period, int32_t volume) override
    {
        return record({ChannelCall::Op::Start, channel, instrument, rateFromPeriod(period), volume});
    }
    bool stopChannel(int16_t channel) override { return record({ChannelCall::Op::Stop, channel}); }
    bool setPeriod(int16_t channel, uint16_t period) override
    {
        return record({ChannelCall::Op::Rate, channel, 0, rateFromPeriod(period)});
    }
    bool setVolume(int16_t channel, int32_t volume) override
    {
        return record({ChannelCall::Op::Volume, channel, 0, 0, volume});
    }
    bool setWaveform(int16_t channel, const uint8_t* buffer, uint16_t start, uint16_t length) override
    {
        ChannelCall call{ChannelCall::Op::Waveform, channel};
        call.buffer = buffer;
        call.start = start;
        call.length = length;
        std::copy_n(buffer, std::min<size_t>(length, call.bytes.size()), call.bytes.begin());
        return record(call);
    }

    Heard heard(int channel) const
    {
        Heard h;
        for (const ChannelCall& c : calls) {
            if (c.channel != channel)
                continue;
            switch (c.op) {
            case ChannelCall::Op::Start:
                h.playing = true;
                ++h.starts;
                h.instrument = c.instrument;
                h.rate = c.rate;
                h.volume = c.volume;
                h.waveform = nullptr;
                break;
            case ChannelCall::Op::Stop:
                h.playing = false;
                ++h.stops;
                break;
            case ChannelCall::Op::Rate:
                h.rate = c.rate;
                break;
            case ChannelCall::Op::Volume:
                h.volume = c.volume;
                break;
            case ChannelCall::Op::Waveform:
                h.waveform = c.buffer;
                break;
            }
        }
        return h;
    }
    // The calls on one channel from index `from` of the log on.
    std::vector<ChannelCall> since(size_t from, int channel) const
    {
        std::vector<ChannelCall> out;
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].channel == channel)
                out.push_back(calls[i]);
        return out;
    }

    std::vector<ChannelCall> calls;

private:
    bool record(const ChannelCall& call)
    {
        EXPECT_TRUE(call.channel >= 0 && call.channel < 4) << "channel " << call.channel;
        calls.push_back(call);
        return true;
    }
};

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

// A Sequencer on a module built from builder values, ticked into recording
// channels, its rows reported to a recording listener.
struct Rig {
    explicit Rig(const b::ModuleBuilder& builder) : loaded(loadModuleMemory(builder.build()))
    {
        EXPECT_TRUE(loaded.ok());
        if (loaded.ok())
            sequencer.emplace(*loaded.module);
    }

    Sequencer& p() { return *sequencer; }
    VoiceState& voice(int i) { return sequencer->voice(i); }
    RecordingChannels::Heard channel(int i) const { return channels.heard(i); }
    // Marks the log; callsSince() then gives what one channel was told after it.
    size_t mark() const { return channels.calls.size(); }
    std::vector<ChannelCall> callsSince(size_t mark, int channel) const { return channels.since(mark, channel); }
    // One tick; true when it read a row.
    bool tick()
    {
        const TickReport report = sequencer->tick(channels);
        if (report.rowRead)
            listener.showStepAndPosition(report.step, report.position);
        return report.rowRead;
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    // The first row is read on the sixth tick at the starting speed of 6.
    void toFirstRow() { ticks(6); }

    LoadedModule loaded;
    RecordingChannels channels;
    RecordingListener listener;
    std::optional<Sequencer> sequencer;
};

} // namespace tamzel::test
