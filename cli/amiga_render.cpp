// Rendering one file in an Amiga model: Paula's samples, already in their
// final format, go to the output as they are; a fade scales them over the
// last samples; a start plays the ticks before it without writing them (the
// same samples a render from the song's start gives, filters and all).
#include "cli/amiga_render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/audio_output.h"
#include "cli/console.h"
#include "cli/render_job.h"
#include "module/module.h"
#include "replay/amiga_renderer.h"

namespace tamzel::cli {

namespace {

// The count is the difference of two tick positions, each rounded down, and not a product of
// ticks. At 11025 Hz and 50 ticks a second, tick 1 begins at frame 220 and tick 2 at frame 441, so
// the tick between them has 221 frames where dividing its own length alone would give 220.
uint64_t framesOf(const AmigaSound& sound, uint64_t startTick, uint64_t ticks)
{
    // Whole ticks' frames from the start of the song on, so a start does not
    // move the tick boundaries.
    const auto at = [&](uint64_t tick) { return tick * sound.rate / AmigaRenderer::ticksPerSecond; };
    return at(startTick + ticks) - at(startTick);
}

// The last `length` frames fall linearly to silence, as the 8-bit fade does:
// the first of them keeps (length - 1) / length of its level, the last none.
class AmigaFade {
public:
    // Limiting the fade to the whole length keeps the unsigned subtraction for start_ from
    // wrapping; a fade longer than the output then begins at frame 0.
    AmigaFade(const AmigaSound& sound, uint64_t totalFrames, uint64_t fadeLength)
        : sound_(sound), length_(std::min(fadeLength, totalFrames)), start_(totalFrames - length_)
    {
    }

    // Works in place on interleaved frames. firstFrame counts from the first frame written to the
    // output, not from the start of the song.
    void apply(std::span<uint8_t> bytes, uint64_t firstFrame) const
    {
        const uint32_t frameBytes = sound_.bytesPerFrame();
        const uint64_t count = bytes.size() / frameBytes;
        // Returning on a zero length also keeps scale from dividing by zero.
        if (length_ == 0 || firstFrame + count <= start_)
            return;
        const uint32_t width = bytesPerSample(sound_.format);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = firstFrame + i;
            if (at < start_)
                continue;
            // With 1000 frames and a fade of 100, frame 900 gets gain 99 and frame 999 gets 0. A
            // frame past the announced total would make the gain negative and flip the signal.
            const auto gain = int64_t(start_ + length_ - 1 - at);
            for (uint32_t c = 0; c < sound_.channels(); ++c)
                scale(bytes.data() + i * frameBytes + c * width, gain);
        }
    }

private:
    // Samples are put together byte by byte, low byte first, so neither the buffer's alignment nor
    // the host's byte order matters. The integer formats divide after multiplying in 64 bits, and
    // the division rounds toward zero for both signs.
    void scale(uint8_t* s, int64_t gain) const
    {
        const auto length = int64_t(length_);
        switch (sound_.format) {
        case SampleFormat::S16: {
            const auto v = int16_t(uint16_t(s[0] | s[1] << 8));
            const auto out = uint16_t(int64_t(v) * gain / length);
            s[0] = uint8_t(out);
            s[1] = uint8_t(out >> 8);
            break;
        }
        case SampleFormat::S24: {
            const uint32_t raw = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
            // Bytes FF FF FF give raw 0xFFFFFF, shifted up 0xFFFFFF00, which is -256, and shifted
            // back -1.
            const int32_t v = int32_t(raw << 8) >> 8; // sign from bit 23
            // The result is never larger in magnitude than v, so dropping the top byte below loses
            // only copies of the sign.
            const auto out = uint32_t(int64_t(v) * gain / length);
            s[0] = uint8_t(out);
            s[1] = uint8_t(out >> 8);
            s[2] = uint8_t(out >> 16);
            break;
        }
        case SampleFormat::F32: {
            const uint32_t raw = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
            const float v = std::bit_cast<float>(raw) * float(double(gain) / double(length));
            const auto out = std::bit_cast<uint32_t>(v);
            for (int k = 0; k < 4; ++k)
                s[k] = uint8_t(out >> (8 * k));
            break;
        }
        }
    }

    AmigaSound sound_;
    // Must stay declared before start_, whose initializer reads it.
    uint64_t length_;
    uint64_t start_;
};

} // namespace

// The parser writes into o when the command line is parsed, so o has to outlive that. The option
// pointers are kept because chosenSound must know whether an option was given, which a value equal
// to its default would not show.
void addAmigaOptions(CLI::App& render, AmigaOptions& o, bool withSampleFormat)
{
    render.add_option("--sound", o.sound,
                      "exact (the 8-bit mixer, unsigned 8-bit at 44100 Hz), a500 or a1200 (the Amiga's sound chip "
                      "and that machine's output filters) (default: exact)")
        ->type_name("MODEL")
        ->check(CLI::IsMember({"exact", "a500", "a1200"}));
    o.ledOption = render.add_flag("--led", o.led, "The Amiga's LED filter on (an Amiga model only)");
    o.separationOption = render.add_option("--separation", o.separation,
                                           "Stereo separation P, 0 (mono on both sides) to 100 (the Amiga's hard "
                                           "panning) (an Amiga model only; default 100)")
                             ->type_name("P")
                             ->check(CLI::Range(0, maxSeparation));
    o.clockOption = render.add_option("--clock", o.clock, "pal or ntsc: the chip's clock (an Amiga model only)")
                        ->type_name("CLOCK")
                        ->check(CLI::IsMember({"pal", "ntsc"}));
    o.rateOption = render.add_option("--rate", o.rate, "Output rate, 8000 to 192000 Hz (an Amiga model only; "
                                                       "default 48000)")
                       ->type_name("HZ")
                       ->check(CLI::Range(minAmigaRate, maxAmigaRate));
    // sampleFormatOption is left as it was here, which is why chosenSound tests the pointers
    // before using them.
    if (!withSampleFormat)
        return;
    o.sampleFormatOption =
        render.add_option("--sample-format", o.sampleFormat,
                          "s16, s24 or f32 (an Amiga model only; default s16)")
            ->type_name("FORMAT")
            ->check(CLI::IsMember({"s16", "s24", "f32"}));
}

// An empty result has two meanings: with error empty, the exact mode was chosen; with error
// filled, the options were refused. Callers have to look at error to tell them apart.
std::optional<AmigaSound> chosenSound(const AmigaOptions& o, bool mono, std::string& error)
{
    error.clear();
    if (o.sound == "exact") {
        for (const CLI::Option* option :
             {o.ledOption, o.separationOption, o.clockOption, o.rateOption, o.sampleFormatOption})
            if (option && option->count() > 0) {
                error = option->get_name() + " needs an Amiga model (--sound a500 or a1200); the exact mode is "
                                             "unsigned 8-bit at 44100 Hz";
                return std::nullopt;
            }
        return std::nullopt;
    }
    // Giving the option at all is refused, even with its default of 100.
    if (mono && o.separationOption && o.separationOption->count() > 0) {
        error = "--separation and --mono do not go together: mono has no sides to separate";
        return std::nullopt;
    }
    AmigaSound s;
    // The names were checked by the parser, so whatever is not matched here is the remaining
    // choice.
    s.model = o.sound == "a1200" ? SoundModel::A1200 : SoundModel::A500;
    s.led = o.led;
    s.separation = o.separation;
    s.clock = o.clock == "ntsc" ? PaulaClock::Ntsc : PaulaClock::Pal;
    s.rate = o.rate;
    s.format = o.sampleFormat == "s24" ? SampleFormat::S24 : o.sampleFormat == "f32" ? SampleFormat::F32 : SampleFormat::S16;
    s.stereo = !mono;
    return s;
}

std::string formatRefusal(AudioFormat format, const AmigaSound& sound)
{
    return outputRefusal(format, sound.rate, sound.format);
}

// Counts frames with framesOf, as renderAmigaFile does, so the expected size and the render agree
// on the length.
std::optional<uint64_t> amigaOutputBytes(AudioFormat format, const AmigaSound& sound, uint64_t startTick,
                                         uint64_t ticks)
{
    return expectedOutputBytes(format, framesOf(sound, startTick, ticks), sound.stereo, sound.rate, sound.format);
}

// ticks counts from startTick, not from the song's start. settings.sound must hold a value.
// Failures met here are printed before returning false; an interruption returns false without a
// message.
bool renderAmigaFile(RenderJob& job, const RenderSettings& settings, Console& console, Module& module,
                     uint64_t startTick, uint64_t ticks)
{
    const auto fail = [&](const std::string& message) {
        console.print(message);
        return false;
    };
    const AmigaSound& sound = *settings.sound;
    if (const std::string refused = formatRefusal(job.format, sound); !refused.empty())
        return fail(job.input + ": " + refused);
    // Started before the output is opened, so a module that cannot be played creates no file.
    AmigaRenderer renderer(module, sound);
    if (const StartResult started = renderer.start(); started != StartResult::Started)
        return fail(job.input + ": cannot render: " + std::string(startResultText(started)));
    renderer.setPlayingVoices(job.voices);

    const uint64_t frames = framesOf(sound, startTick, ticks);
    std::string error;
    std::unique_ptr<AudioOutput> output = openAudioOutput(
        {job.output, job.format, sound.stereo, settings.overwrite, frames, module.name(), sound.rate, sound.format},
        error);
    if (!output)
        return fail(error);

    // The total includes the ticks skipped before the start, since the loop counts those as done
    // too.
    const RunningProgress running(job.progress, startTick + ticks);

    const auto fadeLength = uint64_t(std::llround(settings.fadeSeconds * sound.rate));
    const AmigaFade fade(sound, frames, fadeLength);
    // Sized for the largest tick, as tick lengths may differ; the copy is needed because the
    // renderer's samples are read-only.
    std::vector<uint8_t> faded(renderer.maxTickBytes());
    uint64_t written = 0;
    for (uint64_t t = 0; t < startTick + ticks; ++t) {
        if (settings.interrupted && settings.interrupted->load(std::memory_order_relaxed))
            return false; // the output is removed with it; the run reports the interruption
        std::span<const uint8_t> samples = renderer.renderTick();
        job.progress.done.store(t + 1, std::memory_order_relaxed);
        // Skipped ticks are still rendered, to bring the voices and filters to the right state,
        // but do not advance written.
        if (t < startTick)
            continue;
        if (fadeLength != 0) {
            std::memcpy(faded.data(), samples.data(), samples.size());
            const std::span<uint8_t> copy(faded.data(), samples.size());
            fade.apply(copy, written);
            samples = copy;
        }
        // Advanced only after the fade, which needs the position of this tick's first frame.
        written += samples.size() / sound.bytesPerFrame();
        if (!output->write(samples))
            return fail(output->error());
    }
    return finishRender(job, settings, console, std::move(output), ticks);
}

} // namespace tamzel::cli
