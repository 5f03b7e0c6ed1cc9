// renderFrame allocates nothing: this executable counts every allocation of
// the process, and frames of four busy channels (samples, synth waveforms with
// an override, rates moving between frames) are mixed and written without one.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/capture_audio_device.h"
#include "audio/mixer.h"
#include "audio_test_support.h"

#include "tests/support/allocation_counter.h"

namespace tamzel {
namespace {

namespace b = tamzel::builder;

// Drops what the device hands on. A sink that kept the bytes in a growing buffer would add
// allocations of its own to the count.
class DiscardSink : public CaptureSink {
public:
    void append(const uint8_t*, size_t) override {}
};

TEST(RenderFrame, AllocatesNothing)
{
    for (bool stereo : {true, false}) {
        std::vector<int8_t> noise(4000);
        // The remainders run from 0 to 250 and those above 127 turn negative in the cast: i = 4
        // gives 148, stored as -108.
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = int8_t(i * 37 % 251);
        test::BuiltModule built(b::ModuleBuilder()
                                    .name("busy")
                                    .step({})
                                    .synthTable(b::rampTable(-64, 4))
                                    .sample(1, b::Sample{.name = "a", .data = noise, .loopStart = 100, .loopLengthWords = 1000})
                                    .sample(2, b::Sample{.name = "b", .data = noise})
                                    .synth(3, b::waveSynth(0, 16)));
        // Declared before the mixer, so it is destroyed after it: the mixer's device holds this
        // address.
        DiscardSink sink;
        Mixer mixer(&built.module, makeCaptureAudioDevice(&sink));
        ASSERT_TRUE(mixer.open(4, stereo));
        std::array<uint8_t, 32> wave{};
        for (int16_t c = 0; c < 4; ++c)
            mixer.setChannelSide(c, c == 0 || c == 3 ? -1 : 1);
        mixer.startChannelAtRate(0, 1, 8363, 64);
        mixer.startChannelAtRate(1, 2, 30000, 50);
        mixer.startChannelAtRate(2, 3, 14080, 40);
        mixer.startChannelAtRate(3, 3, 50000, 64);
        mixer.setWaveform(2, wave.data(), 0, 32);
        mixer.setWaveform(3, wave.data(), 0, 32);

        // Building the module, opening and starting the channels may allocate, so the count is
        // read only after them. Anything added between here and the check is counted as well.
        const uint64_t before = allocations.load();
        for (int frame = 0; frame < 200; ++frame) {
            // The bytes change in place under the running override; 200 frames go round the 32
            // bytes six times and 8 further.
            wave[size_t(frame % 32)] = uint8_t(frame);
            mixer.setRate(2, 14080 + frame % 7);
            // The first frame takes channel 3 from 50000 to 22050, and the rate then falls by one
            // a frame to 21851.
            mixer.setRate(3, 22050 - frame);
            mixer.renderFrame();
        }
        EXPECT_EQ(allocations.load(), before) << (stereo ? "stereo" : "mono");
    }
}

} // namespace
} // namespace tamzel
