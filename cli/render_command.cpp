// tamzel-cli render FILE...: modules to audio files in any format, as fast as the
// machine allows, several at once. This file holds the options, the choice of
// each output's name and format, and the pool of job threads; render_job.cpp
// renders one file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <cmath>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "cli/amiga_render.h"
#include "cli/commands.h"
#include "cli/free_space.h"
#include "cli/file_arguments.h"
#include "cli/number_options.h"
#include "cli/partial_file.h"
#include "cli/render_job.h"
#include "cli/standard_output.h"
#include "cli/start_and_voices.h"
#include "module/module_file.h"
#include "replay/song_length.h"

namespace tamzel::cli {

namespace {

struct RenderOptions {
    std::vector<std::string> files;
    std::string output;
    uint64_t ticks = 0;
    double seconds = 0;
    uint32_t loops = 1;
    bool mono = false;
    std::string format;
    double fade = 0;
    StartAndVoices start;
    bool stems = false;
    bool force = false;
    int jobs = 0;
    bool quiet = false;
    AmigaOptions amiga;
    CLI::Option* ticksOption = nullptr;
    CLI::Option* secondsOption = nullptr;
};

// Syncs in flight at most: enough to keep a disk's queues full.
constexpr size_t maxCommitsAtOnce = 32;

// At namespace scope because a signal handler receives nothing but the signal number. The flag is
// what the renders look at; the number is kept to raise the same signal again afterwards.
std::atomic<bool> interruptFlag{false};
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");
void onInterrupt(int signal)
{
    // The number goes in before the flag, so whoever sees the flag set also finds the signal that
    // set it.
    interruptSignal.store(signal);
    interruptFlag.store(true);
}

// Ctrl-C, SIGTERM and SIGHUP stop the renders so that their temporary files
// are removed; the process then dies of the signal as the shell expects.
class InterruptGuard {
public:
    InterruptGuard()
    {
        for (const int s : signals) {
            // Zeroed, so SA_RESTART is off and a blocking system call may return early with EINTR
            // when one of these signals arrives.
            struct sigaction action {};
            action.sa_handler = onInterrupt;
            sigemptyset(&action.sa_mask);
            ::sigaction(s, &action, &previous_[index(s)]);
            // A signal ignored by whoever started us (nohup, a background job) stays ignored.
            if (previous_[index(s)].sa_handler == SIG_IGN)
                ::sigaction(s, &previous_[index(s)], nullptr);
        }
    }
    ~InterruptGuard()
    {
        for (const int s : signals)
            ::sigaction(s, &previous_[index(s)], nullptr);
    }

private:
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    // Gives each signal its slot in previous_. The list, this mapping and the array size must
    // change together when a signal is added.
    static size_t index(int s) { return s == SIGINT ? 0 : s == SIGTERM ? 1 : 2; }
    struct sigaction previous_[3] {};
};

// Thrown while planning and caught in runRender, which prints it and returns the usage status
// before any output is touched.
struct UsageError {
    std::string message;
};

// A link to a directory counts as one, since stat follows links. A path that does not exist gives
// false and is therefore taken as a file name by the planning below.
bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares device and inode, which recognises one file under two spellings or through links. If
// either path cannot be examined the answer is false.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Only the text is lowered, so the prefix must be passed in lower case.
bool startsWithIgnoringCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != prefix[i])
            return false;
    return true;
}

// The name of the module without its ".vlm" ending, or without the "vlm."
// prefix of Amiga-style names, or else without its last extension.
std::string songName(const std::string& input)
{
    // "mods/Intro.VLM" gives "Intro", "vlm.intro" gives "intro" and "a.b.mod" gives "a.b". The
    // size tests keep a bare ".vlm" or "vlm." from becoming an empty name, and a name whose only
    // dot comes first is kept whole.
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(uint8_t(c)));
    if (lower.size() > 4 && lower.ends_with(".vlm"))
        return name.substr(0, name.size() - 4);
    if (name.size() > 4 && startsWithIgnoringCase(name, "vlm."))
        return name.substr(4);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The slash stays on, so a file name can be appended directly; a bare name gives an empty
    // string, meaning the current directory.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<AudioFormat> formatOption(const std::string& format)
{
    if (format.empty())
        return std::nullopt;
    return formatFromName(format);
}

// An output name ending in a slash names a directory that is not there (an
// existing one was taken as -o DIR); any other name's own directory must be
// there. Throws UsageError saying which.
void checkOutputDirectory(const std::string& output)
{
    const std::string dir = output.ends_with('/') ? output : directoryOf(output);
    if (dir.empty() || isDirectory(dir))
        return;
    // Without its slash, so that a file of that name is found as one.
    const std::string bare = dir.size() > 1 && dir.ends_with('/') ? dir.substr(0, dir.size() - 1) : dir;
    struct stat st {};
    const bool exists = ::stat(bare.c_str(), &st) == 0;
    const std::string which = dir == output ? output : dir + " of " + output;
    throw UsageError{exists ? which + " is not a directory" : "the directory " + which + " does not exist"};
}

// "song.wav" with voice 2 gives "song.voice2.wav"; a name without the
// format's extension gets it after the voice.
std::string stemName(const std::string& output, AudioFormat format, int voice)
{
    const std::string ext = "." + std::string(formatExtension(format));
    const size_t slash = output.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string base = output;
    if (formatFromExtension(output) == format) {
        const size_t dot = output.rfind('.');
        if (dot != std::string::npos && dot > nameStart)
            base = output.substr(0, dot);
    }
    return base + ".voice" + std::to_string(voice) + ext;
}

// The jobs with their outputs and formats; throws UsageError.
std::vector<std::unique_ptr<RenderJob>> planJobs(const RenderOptions& o)
{
    const std::optional<AudioFormat> chosen = formatOption(o.format);
    // An archive stands for each module inside: several inputs.
    const std::vector<ModuleInput> inputs = expandInputs(o.files);
    const bool several = inputs.size() > 1;
    const bool intoDirectory = !o.output.empty() && o.output != "-" && isDirectory(o.output);
    if (several && o.output == "-")
        throw UsageError{"-o - takes a single input file"};
    if (o.stems && o.output == "-")
        throw UsageError{"--stems writes four files: it cannot write to standard output"};
    if (several && !o.output.empty() && !intoDirectory)
        throw UsageError{"with several input files, -o must name a directory"};
    if (o.output == "-" && ::isatty(STDOUT_FILENO))
        throw UsageError{"standard output is a terminal; redirect it to a file or a program"};
    if (!o.output.empty() && o.output != "-" && !intoDirectory) {
        checkOutputDirectory(o.output);
        const std::optional<AudioFormat> named = formatFromExtension(o.output);
        if (chosen && named && *chosen != *named)
            throw UsageError{"--format " + std::string(outputFormat(*chosen).name) + " does not match the name " +
                             o.output + ", which ends in ." + std::string(formatExtension(*named))};
    }

    std::vector<std::unique_ptr<RenderJob>> jobs;
    for (const ModuleInput& source : inputs) {
        auto job = std::make_unique<RenderJob>();
        job->source = source;
        job->input = source.name;
        const std::string& input = source.path;
        if (o.output == "-") {
            job->output = "-";
            job->format = chosen.value_or(AudioFormat::Raw);
        } else if (!o.output.empty() && !intoDirectory) {
            job->output = o.output;
            const std::optional<AudioFormat> format = chosen ? chosen : formatFromExtension(o.output);
            if (!format)
                throw UsageError{"cannot tell the format of " + o.output + " from its name; give --format " +
                                 formatNameList()};
            job->format = *format;
        } else {
            job->format = chosen.value_or(AudioFormat::Wav);
            std::string dir = intoDirectory ? o.output : directoryOf(input);
            if (!dir.empty() && !dir.ends_with('/'))
                dir += '/';
            // An archive's modules go beside it (or into DIR) as ARCHIVESTEM.INNERSTEM.
            const std::string name = source.innerName.empty() ? songName(withoutCompressionExtension(input))
                                                              : memberSongName(input, source.innerName);
            job->output = dir + name + "." + std::string(formatExtension(job->format));
        }
        job->progress.label = source.name;
        job->voices = o.start.voices();
        if (!o.stems) {
            jobs.push_back(std::move(job));
            continue;
        }
        // Four files, each the mix with only its voice, named after the output's stem.
        for (int voice = 1; voice <= 4; ++voice) {
            auto stem = std::make_unique<RenderJob>();
            stem->source = job->source;
            stem->input = job->input;
            stem->format = job->format;
            stem->output = stemName(job->output, job->format, voice);
            stem->progress.label = source.name + " (voice " + std::to_string(voice) + ")";
            stem->voices = 1u << (voice - 1);
            jobs.push_back(std::move(stem));
        }
    }
    return jobs;
}

// Refuses, before anything is rendered, what would overwrite the input, an
// existing file without --force, or a file another job of this run writes.
bool checkOutput(const RenderJob& job, bool force, std::set<std::string>& taken, Console& console)
{
    if (job.output == "-")
        return true;
    if (!taken.insert(job.output).second) {
        console.print(job.output + ": written by an earlier input of this run already; " + job.input +
                      " is not rendered");
        return false;
    }
    struct stat st {};
    if (::lstat(job.output.c_str(), &st) != 0)
        return true;
    if (sameFile(job.output, job.source.path)) {
        console.print(job.output + ": is the input file itself; not overwritten");
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        console.print(job.output + ": is a directory");
        return false;
    }
    // A device or a pipe would be renamed over, not written to.
    if (!S_ISREG(st.st_mode)) {
        console.print(job.output + ": is not a regular file; not replaced");
        return false;
    }
    if (!force) {
        console.print(job.output + ": already exists (use --force to overwrite it)");
        return false;
    }
    return true;
}

// Takes out of runnable the jobs whose outputs would not fit, each file
// system's figures said once; false when it took any.
bool fitsOnDisk(std::vector<RenderJob*>& runnable, const RenderSettings& settings, Console& console)
{
    std::vector<PlannedOutput> planned;
    std::vector<RenderJob*> measured;
    InputLoader loader;
    for (RenderJob* job : runnable) {
        if (job->output == "-")
            continue;
        // What a killed run left is gone before the free space is measured.
        removeDeadPartialFilesBeside(job->output);
        uint64_t startTick = 0;
        const std::optional<uint64_t> ticks = renderTicks(*job, settings, loader, &startTick);
        const std::optional<uint64_t> bytes =
            !ticks           ? std::nullopt
            : settings.sound ? amigaOutputBytes(job->format, *settings.sound, startTick, *ticks)
                             : expectedOutputBytes(job->format, *ticks * Mixer::frameSamples, settings.stereo);
        if (!bytes)
            continue;
        planned.push_back({job->output, *bytes});
        measured.push_back(job);
    }
    const SpaceCheck check = checkFreeSpace(planned);
    for (const std::string& message : check.messages)
        console.print("render: " + message);
    for (size_t i = 0; i < measured.size(); ++i)
        if (!check.fits[i])
            std::erase(runnable, measured[i]);
    return check.messages.empty();
}

int renderAll(const RenderOptions& o, const RenderSettings& settings, std::vector<std::unique_ptr<RenderJob>>& jobs);

int runRender(const RenderOptions& o)
{
    RenderSettings settings;
    if (o.ticksOption->count() > 0)
        settings.ticks = o.ticks;
    else if (o.secondsOption->count() > 0)
        settings.ticks = uint64_t(std::llround(o.seconds * ticksPerSecond));
    settings.passes = o.loops;
    settings.stereo = !o.mono;
    settings.fadeSeconds = o.fade;
    settings.start = &o.start;
    settings.overwrite = o.force;
    settings.quiet = o.quiet;
    settings.interrupted = &interruptFlag;

    if (o.output == "-" && standardOutputWasClosed()) {
        std::fprintf(stderr, "render: %s\n", standardOutputError().c_str());
        return exitFileFailed;
    }
    std::string soundError;
    settings.sound = chosenSound(o.amiga, o.mono, soundError);
    if (!soundError.empty()) {
        std::fprintf(stderr, "render: %s\n", soundError.c_str());
        return exitUsage;
    }
    std::vector<std::unique_ptr<RenderJob>> jobs;
    try {
        jobs = planJobs(o);
        if (settings.sound)
            for (const auto& job : jobs)
                if (const std::string refused = formatRefusal(job->format, *settings.sound); !refused.empty())
                    throw UsageError{refused};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "render: %s\n", e.message.c_str());
        return exitUsage;
    }

    int status = exitOk;
    {
        InterruptGuard guard;
        status = renderAll(o, settings, jobs);
    }
    // The jobs have cleaned up: now the signal's own action, as the shell expects.
    if (const int signal = interruptSignal.load(); signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

int renderAll(const RenderOptions& o, const RenderSettings& settings, std::vector<std::unique_ptr<RenderJob>>& jobs)
{
    Console console(!o.quiet && ::isatty(STDERR_FILENO));
    std::vector<RenderJob*> runnable;
    std::set<std::string> taken;
    bool failed = false;
    for (const auto& job : jobs) {
        if (checkOutput(*job, o.force, taken, console)) {
            runnable.push_back(job.get());
            console.track(&job->progress);
        } else {
            failed = true;
        }
    }

    if (!fitsOnDisk(runnable, settings, console))
        failed = true;

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threadCount = std::min<size_t>(o.jobs > 0 ? size_t(o.jobs) : cores, runnable.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> anyFailed{false};
    // The disk takes many syncs at once faster than one after the other.
    CommitQueue commits(std::min<size_t>(runnable.size(), maxCommitsAtOnce), &interruptFlag);
    RenderSettings jobSettings = settings;
    jobSettings.commits = &commits;
    jobSettings.commitFailed = &anyFailed;
    std::mutex doneMutex;
    std::condition_variable allDone;
    size_t finished = 0;
    std::vector<std::thread> threads;
    const auto work = [&] {
        // Each thread takes jobs in increasing order, so its own loader goes
        // through an archive once.
        InputLoader loader;
        for (size_t i = next++; i < runnable.size(); i = next++) {
            try {
                if (interruptFlag.load() || !renderFile(*runnable[i], jobSettings, console, loader))
                    anyFailed = true;
            } catch (const std::bad_alloc&) {
                // Under a memory limit: this file fails (its output already
                // removed on the way out) and the others go on.
                const std::string_view text = loadErrorText(LoadError::NoMemory);
                std::fprintf(stderr, "%s: %.*s\n", runnable[i]->input.c_str(), int(text.size()), text.data());
                anyFailed = true;
            }
            std::lock_guard lock(doneMutex);
            ++finished;
            allDone.notify_one();
        }
    };
    try {
        for (size_t t = 0; t < threadCount; ++t)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads (a memory or process limit): the ones started share
        // the files, and with none this thread renders them itself.
        if (threads.empty())
            work();
    }
    // This thread keeps the progress bars moving until the last job is done.
    {
        std::unique_lock lock(doneMutex);
        while (!allDone.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished == runnable.size(); })) {
            lock.unlock();
            console.refresh();
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    commits.drain();
    if (interruptFlag.load()) {
        console.print("render: interrupted; unfinished files were removed");
        return exitFileFailed;
    }
    for (const RenderJob* job : runnable)
        if (job->usageError)
            return exitUsage;
    return failed || anyFailed ? exitFileFailed : exitOk;
}

} // namespace

void addRenderCommand(CLI::App& app, int& status)
{
    auto* render = app.add_subcommand(
        "render", "Render modules to audio files as fast as the machine allows");
    render->footer(
        "Length: one pass of the song unless --ticks, --seconds or --loops says otherwise; a pass ends where "
        "the song comes back to a step it has played. --loops K renders K passes (1 = the song once, 2 = the "
        "song and its loop once more).\n"
        "Output: without -o, NAME.wav beside each input (NAME.flac or NAME.raw with --format). -o DIR writes "
        "there; -o - streams to standard output as the frames are made (raw unless --format says otherwise). "
        "A --format that contradicts OUT's extension is a usage error. An existing file is replaced only with "
        "--force. Raw output is exactly the bytes the mixer hands the sound device: unsigned 8-bit, left byte "
        "first in stereo. With --sound a500 or a1200 the Amiga's own sound is rendered instead: the sound chip's "
        "voices, band-limited, through that machine's output filters, as little-endian signed 16-bit, 24-bit "
        "(3 bytes) or 32-bit float samples at --rate, in any format (flac takes s16 and s24, mp3 the rates 8000, "
        "11025, 12000, 16000, 22050, 24000, 32000, 44100 and 48000; opus is resampled to 48000). WAV past 4 GiB is "
        "written as RF64. Raw and WAV outputs are checked against the free space of their file system before the "
        "render starts.\n"
        "Exit status: 0 every file rendered, 1 a file failed or standard output could not be written, 2 usage "
        "error.");
    auto o = std::make_shared<RenderOptions>();
    render->add_option("FILE", o->files, "Velmor module files")->required()->allow_extra_args();
    render->add_option("-o,--output", o->output, "Output file, directory, or - for standard output")
        ->type_name("OUT");
    o->ticksOption = render->add_option("--ticks", o->ticks, "Render N ticks (50 a second)")
                         ->type_name("N")
                         ->check(wholeNumberIn(0, maxTicks));
    o->secondsOption = render->add_option("--seconds", o->seconds, "Render S seconds (S x 50 ticks)")
                           ->type_name("S")
                           ->check(finiteNumberIn(0, maxSeconds));
    auto* loops = render->add_option("--loops", o->loops, "Render K passes of the song (1 = the song once)")
                      ->type_name("K")
                      ->check(wholeNumberIn(1, maxLoops));
    o->ticksOption->excludes(o->secondsOption)->excludes(loops);
    o->secondsOption->excludes(loops);
    render->add_flag("--mono", o->mono, "One channel instead of two");
    addAmigaOptions(*render, o->amiga);
    std::vector<std::string> formatNames;
    for (const OutputFormat& f : outputFormats())
        formatNames.emplace_back(f.name);
    render->add_option("--format", o->format, formatNameList() + " (default: from the output's name, else wav)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(formatNames));
    render->add_option("--fade", o->fade, "Fade out the last SECONDS (default 0: the render stays exact)")
        ->type_name("SECONDS")
        ->check(finiteNumberIn(0, maxSeconds));
    addStartAndVoiceOptions(*render, o->start);
    render->add_flag("--stems", o->stems,
                     "Write four files, NAME.voice1 to NAME.voice4, each the mix with only that voice")
        ->excludes(o->start.muteOption)
        ->excludes(o->start.soloOption);
    render->add_flag("--force", o->force, "Overwrite existing output files");
    render->add_option("-j,--jobs", o->jobs, "Render N files at once (default: the number of cores)")
        ->type_name("N")
        ->check(wholeNumberIn(1, 1024));
    render->add_flag("-q,--quiet", o->quiet, "No progress bars and no summary lines; errors only");
    render->callback([&status, o] {
        restoreFileArguments(o->files);
        status = runRender(*o);
    });
}

} // namespace tamzel::cli
