// One render: a module file through the offline renderer into one output.
// Runs on a job thread of `tamzel-cli render`; several run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/amiga_sound.h"
#include "cli/audio_output.h"
#include "cli/commit_queue.h"
#include "cli/console.h"
#include "cli/module_inputs.h"
#include "cli/start_and_voices.h"

namespace tamzel::cli {

struct RenderSettings {
    // The length: a number of ticks, or else this many passes of the song.
    std::optional<uint64_t> ticks;
    uint32_t passes = 1;
    bool stereo = true;
    // An Amiga model's sound (its own rate and sample format); none: the exact mode.
    std::optional<AmigaSound> sound;
    double fadeSeconds = 0;
    // Where the render starts (--start or --start-time); none: the song's start.
    const StartAndVoices* start = nullptr;
    bool overwrite = false;
    bool quiet = false;
    // Set when the user interrupts: running renders stop and remove their files.
    const std::atomic<bool>* interrupted = nullptr;
    // When given, finished outputs are put in place there, and a commit that
    // fails reports itself and sets commitFailed; else renderFile commits.
    CommitQueue* commits = nullptr;
    std::atomic<bool>* commitFailed = nullptr;
};

struct RenderJob {
    ModuleInput source;
    std::string input; // its name in messages: the file, or ARCHIVE/INNER
    std::string output; // "-" for standard output
    AudioFormat format = AudioFormat::Wav;
    uint32_t voices = 0x0F; // bit k: voice k + 1 is heard
    RenderProgress progress;
    // Set when the job failed for a reason that is the user's request, not
    // the file (a start past the end of the render): the run exits with 2.
    bool usageError = false;
};

// How many ticks the job's render will run (its module loaded, unpacked as
// the render will, to find out), and from which tick of the song when
// startTick is given; none when the render would fail before it starts.
std::optional<uint64_t> renderTicks(const RenderJob& job, const RenderSettings& settings, InputLoader& loader,
                                    uint64_t* startTick = nullptr);

// True when the output was written completely (and, without a commit queue,
// put in place); every failure is reported on the console and leaves nothing
// under the output's name. loader is the job thread's own.
bool renderFile(RenderJob& job, const RenderSettings& settings, Console& console, InputLoader& loader);

// A job's progress shown as running, out of `total` ticks, while this lives.
class RunningProgress {
public:
    RunningProgress(RenderProgress& progress, uint64_t total) : progress_(progress)
    {
        progress_.total.store(total, std::memory_order_relaxed);
        progress_.started = std::chrono::steady_clock::now();
        progress_.running.store(true, std::memory_order_release);
    }
    ~RunningProgress() { progress_.running.store(false, std::memory_order_release); }
    RunningProgress(const RunningProgress&) = delete;
    RunningProgress& operator=(const RunningProgress&) = delete;

private:
    RenderProgress& progress_;
};

// Puts a completely written output in place (or queues it for the commit)
// and prints the summary line; true unless the commit failed at once.
bool finishRender(RenderJob& job, const RenderSettings& settings, Console& console,
                  std::unique_ptr<AudioOutput> output, uint64_t ticks);

} // namespace tamzel::cli
