// Rendering one module file: load it, find where the render starts and how
// long it runs, drive the offline renderer tick by tick into the output, fade
// the end if asked, and put the file in place only when all of it was written.
#include "cli/render_job.h"

#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "audio/audio_device.h"
#include "cli/amiga_render.h"
#include "cli/load_message.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

namespace tamzel::cli {

namespace {

// A linear fade over the last fadeLength sample frames of the render: the
// first of them keeps (length - 1) / length of its level, the last falls to
// the zero line (128). Everything before the fade is left exactly as rendered.
class Fade {
public:
    Fade(uint64_t totalSampleFrames, uint64_t fadeLength, int channels)
        : length_(std::min(fadeLength, totalSampleFrames)), start_(totalSampleFrames - length_), channels_(channels)
    {
    }

    bool touches(uint64_t firstSampleFrame, uint64_t count) const
    {
        return length_ != 0 && firstSampleFrame + count > start_;
    }

    // frame holds the sample frames from firstSampleFrame on.
    void apply(std::span<uint8_t> frame, uint64_t firstSampleFrame) const
    {
        const uint64_t count = frame.size() / size_t(channels_);
        if (!touches(firstSampleFrame, count))
            return;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = firstSampleFrame + i;
            if (at < start_)
                continue;
            const int64_t gain = int64_t(start_ + length_ - 1 - at);
            for (int c = 0; c < channels_; ++c) {
                uint8_t& s = frame[size_t(i) * size_t(channels_) + size_t(c)];
                s = uint8_t(128 + (int64_t(s) - 128) * gain / int64_t(length_));
            }
        }
    }

private:
    uint64_t length_;
    uint64_t start_;
    int channels_;
};

// Where the render starts and how many ticks it runs; false with the message.
bool lengthOf(const RenderJob& job, const Module& module, const RenderSettings& settings, uint64_t& startTick,
              uint64_t& ticks, std::string& error, bool* usageError = nullptr)
{
    startTick = 0;
    std::string why;
    if (settings.start && !tamzel::cli::startTick(module, *settings.start, startTick, why)) {
        error = job.input + ": " + why;
        return false;
    }
    // A length in passes counts from the start of the song, the others from
    // the start point; a start at or past the end leaves nothing to render.
    const uint64_t end = songTicksForPasses(module, settings.passes);
    if (!settings.ticks && settings.start && settings.start->startGiven() && startTick >= end) {
        if (usageError)
            *usageError = true;
        error = job.input + ": the start (tick " + std::to_string(startTick) + ", " + formatTicks(startTick) +
                ") lies at or past the end of the render (tick " + std::to_string(end) + ", " + formatTicks(end) + ")";
        return false;
    }
    ticks = settings.ticks ? *settings.ticks : end - std::min(end, startTick);
    return true;
}

} // namespace

std::optional<uint64_t> renderTicks(const RenderJob& job, const RenderSettings& settings, InputLoader& loader,
                                    uint64_t* startTick)
{
    const LoadedModule loaded = loader.load(job.source);
    uint64_t start = 0, ticks = 0;
    std::string error;
    if (!loaded.ok() || !lengthOf(job, *loaded.module, settings, start, ticks, error))
        return std::nullopt;
    if (startTick)
        *startTick = start;
    return ticks;
}

bool renderFile(RenderJob& job, const RenderSettings& settings, Console& console, InputLoader& loader)
{
    const auto fail = [&](const std::string& message) {
        console.print(message);
        return false;
    };
    LoadedModule loaded = loader.load(job.source);
    if (!loaded.ok())
        return fail(loadFailureLine(job.input, loaded));
    Module& module = *loaded.module;

    uint64_t startTick = 0, ticks = 0;
    if (std::string error; !lengthOf(job, module, settings, startTick, ticks, error, &job.usageError))
        return fail(error);

    if (settings.sound)
        return renderAmigaFile(job, settings, console, module, startTick, ticks);

    OfflineRenderer renderer(module, settings.stereo);
    if (const StartResult started = renderer.start(); started != StartResult::Started)
        return fail(job.input + ": cannot render: " + std::string(startResultText(started)));
    renderer.setPlayingVoices(job.voices);

    std::string error;
    std::unique_ptr<AudioOutput> output =
        openAudioOutput({job.output, job.format, settings.stereo, settings.overwrite, ticks * Mixer::frameSamples,
                         module.name(), AudioDevice::sampleRate, std::nullopt},
                        error);
    if (!output)
        return fail(error);

    const RunningProgress running(job.progress, ticks);

    if (startTick != 0 && !renderer.seekTick(startTick, settings.interrupted))
        return false; // interrupted: the output is removed with it

    const int channels = settings.stereo ? 2 : 1;
    const uint64_t frameSampleFrames = Mixer::frameSamples;
    const auto fadeLength = uint64_t(std::llround(settings.fadeSeconds * AudioDevice::sampleRate));
    const Fade fade(ticks * frameSampleFrames, fadeLength, channels);
    std::array<uint8_t, Mixer::frameBufferSize> faded{};
    for (uint64_t t = 0; t < ticks; ++t) {
        if (settings.interrupted && settings.interrupted->load(std::memory_order_relaxed))
            return false; // the output is removed with it; the run reports the interruption
        std::span<const uint8_t> frame = renderer.renderTick();
        if (fade.touches(t * frameSampleFrames, frame.size() / size_t(channels))) {
            std::memcpy(faded.data(), frame.data(), frame.size());
            const std::span<uint8_t> samples(faded.data(), frame.size());
            fade.apply(samples, t * frameSampleFrames);
            frame = samples;
        }
        if (!output->write(frame))
            return fail(output->error());
        job.progress.done.store(t + 1, std::memory_order_relaxed);
    }
    return finishRender(job, settings, console, std::move(output), ticks);
}

bool finishRender(RenderJob& job, const RenderSettings& settings, Console& console,
                  std::unique_ptr<AudioOutput> output, uint64_t ticks)
{
    std::string summary;
    if (!settings.quiet)
        summary = job.input + " -> " + (job.output == "-" ? "standard output" : job.output) + " (" +
                  formatTicks(ticks) + ", " + std::to_string(ticks) + " ticks)";
    if (settings.commits) {
        settings.commits->submit(std::move(output), [&console, summary, failed = settings.commitFailed](
                                                        bool ok, const std::string& error) {
            if (!ok && failed)
                failed->store(true);
            if (!ok && !error.empty())
                console.print(error);
            if (ok && !summary.empty())
                console.print(summary);
        });
        return true;
    }
    if (!output->commit()) {
        console.print(output->error());
        return false;
    }
    if (!summary.empty())
        console.print(summary);
    return true;
}

} // namespace tamzel::cli
