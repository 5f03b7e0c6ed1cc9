// Shared by the audio tests: modules from builder values, a device whose play
// position the test sets and which records what the Mixer writes, and small
// helpers to state channel contents as unsigned bytes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "audio/mixer_channel.h"
#include "audio/ring_span.h"
#include "module/module.h"
#include "tools/module_builder.h"

namespace tamzel::test {

namespace b = tamzel::builder;

// SDL's disk driver's file: the signed 16-bit samples the callback delivered.
inline std::vector<int16_t> readSamples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Unsigned sound byte u (128 = silence) as the file stores it.
inline int8_t stored(int u) { return int8_t(u - 128); }

inline std::vector<int8_t> storedBytes(std::initializer_list<int> unsignedValues)
{
    std::vector<int8_t> out;
    for (int u : unsignedValues)
        out.push_back(stored(u));
    return out;
}

// A module parsed on its own image.
struct BuiltModule {
    explicit BuiltModule(const b::ModuleBuilder& builder) : image(builder.build()), module(image.data(), image.size())
    {
        EXPECT_EQ(module.parse(), 0);
    }
    std::vector<uint8_t> image;
    Module module;
};

// What a scripted device saw. Shared with the test, so that it can be read
// while the Mixer's worker runs and after the Mixer is gone.
struct DeviceScript {
    struct Write {
        uint32_t offset;
        uint32_t length;
    };

    std::atomic<uint32_t> play{0};
    std::atomic<int> polls{0};
    // The bytes last asked about in msUntilPlayed (0: never asked).
    std::atomic<uint32_t> bytesAsked{0};
    std::atomic<bool> writesFail{false};
    bool opens = true;
    std::atomic<int> openCount{0};
    std::atomic<int> closeCount{0};
    bool stereoAsked = false;

    std::mutex mutex;
    std::vector<Write> writes;
    std::array<uint8_t, AudioDevice::ringSize> ring{};

    size_t writeCount()
    {
        std::lock_guard lock(mutex);
        return writes.size();
    }
};

// A ring the test drives: the play position is whatever the test stores.
class ScriptedDevice : public AudioDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<DeviceScript> script) : script_(std::move(script))
    {
        script_->ring.fill(128);
    }

    bool open(bool stereo) override
    {
        ++script_->openCount;
        script_->stereoAsked = stereo;
        return script_->opens;
    }
    void close() override { ++script_->closeCount; }
    uint32_t playPosition() override
    {
        ++script_->polls;
        return script_->play.load();
    }
    int msUntilPlayed(uint32_t bytes) override
    {
        script_->bytesAsked = bytes;
        return 10;
    }
    bool write(uint32_t offset, const uint8_t* bytes, uint32_t length) override
    {
        std::lock_guard lock(script_->mutex);
        script_->writes.push_back({offset, length});
        if (script_->writesFail)
            return false;
        const RingSpan span = ringSpan(offset, length);
        std::copy(bytes, bytes + span.firstLength, script_->ring.begin() + span.offset);
        std::copy(bytes + span.firstLength, bytes + length, script_->ring.begin());
        return true;
    }

private:
    std::shared_ptr<DeviceScript> script_;
};

// A one-instrument module, enough for Mixer::open.
inline b::ModuleBuilder plainModule()
{
    return b::ModuleBuilder().name("plain").step({}).sample(1, b::Sample{.name = "one", .data = storedBytes({200, 200})});
}

// A Mixer opened on a scripted device, with the module it borrows.
struct ScriptedMixer {
    explicit ScriptedMixer(bool stereo, int16_t channels = 4, const b::ModuleBuilder& builder = plainModule())
        : script(std::make_shared<DeviceScript>()), built(builder),
          mixer(&built.module, std::make_unique<ScriptedDevice>(script))
    {
        EXPECT_TRUE(mixer.open(channels, stereo));
    }

    std::shared_ptr<DeviceScript> script;
    BuiltModule built;
    Mixer mixer;
};

// Sets a channel to play bytes (unsigned) at 44100, volume 64.
inline void play(MixerChannel& c, const std::vector<uint8_t>& bytes, uint16_t loopStart = 0, uint16_t loopLength = 0)
{
    c.start(bytes.data(), bytes.size(), uint16_t(bytes.size()), loopStart, loopLength);
    c.volume = 64;
    c.stepLength = 1.0;
    c.active = true;
}

// The values a channel gives on its own side for n output samples.
inline std::vector<int> valuesOf(MixerChannel& c, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        uint8_t l, r;
        c.nextSample(l, r);
        out.push_back(c.leftSide ? l : r);
    }
    return out;
}

// Waits, generously, until done() holds; false when it never does.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tamzel::test
