// tamzel-cli play FILE...: real-time playback through the sound device with the
// Player's own worker thread and timer, as a playlist with keys for stepping,
// skipping and pausing. The main thread reads keys and redraws the status line;
// the worker hands step, row and ticks over through atomics only.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/null_audio_device.h"
#include "audio/pausable_audio_device.h"
#include "cli/commands.h"
#include "cli/amiga_render.h"
#include "cli/console.h"
#include "cli/file_arguments.h"
#include "cli/number_options.h"
#include "cli/live_sound.h"
#include "cli/load_message.h"
#include "cli/sdl_device_loader.h"
#include "cli/standard_output.h"
#include "cli/module_inputs.h"
#include "cli/start_and_voices.h"
#include "cli/terminal.h"
#include "cli/tracks_view.h"
#include "module/module_file.h"
#include "replay/heard_frame.h"
#include "replay/player.h"
#include "replay/song_length.h"

namespace tamzel::cli {

namespace {

struct PlayOptions {
    std::vector<std::string> files;
    bool mono = false;
    bool tracks = false;
    std::string device = "sdl";
    uint32_t loops = 1;
    uint64_t ticks = 0;
    double seconds = 0;
    CLI::Option* ticksOption = nullptr;
    CLI::Option* secondsOption = nullptr;
    StartAndVoices start;
    AmigaOptions amiga;
};

// The worker's notifications, kept for the status line. Called on the worker
// thread: relaxed stores only, never a wait.
class PlayStatus : public PlayerListener {
public:
    void showStepAndPosition(uint32_t step, uint32_t position) override
    {
        step_.store(step, std::memory_order_relaxed);
        position_.store(position, std::memory_order_relaxed);
    }
    void drawWaveform(int16_t, const uint8_t*) override {}

    uint32_t step() const { return step_.load(std::memory_order_relaxed); }
    uint32_t position() const { return position_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> step_{0};
    std::atomic<uint32_t> position_{0};
};

// Ten seconds, what the arrow keys move.
constexpr uint64_t seekTicks = 10 * ticksPerSecond;
// How long play waits for a lost sound device to come back before it gives up.
constexpr auto lostDeviceLimit = std::chrono::seconds(10);

// Names hold any byte: control bytes become '?', the rest is read as Latin-1.
std::string printableName(const char* name)
{
    std::string out;
    for (const char* p = name; *p; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and the range tests below
        // would go wrong.
        const auto b = uint8_t(*p);
        if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {
            out += '?';
        } else if (b < 0x80) {
            out += char(b);
        } else {
            // Latin-1 bytes from 0xA0 up become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | b >> 6);
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The path as a shell command line needs it: bare when it is plain, else in
// single quotes; a name that starts with '-' after "--".
std::string shellWord(const std::string& path)
{
    const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                              "0123456789_./+,:@%=-") == std::string::npos;
    std::string word = plain ? path : "'";
    if (!plain) {
        for (const char c : path)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        word += '\'';
    }
    return path.starts_with("-") ? "-- " + word : word;
}

enum class Next { Forward, Back, Quit };

// The status is kept apart from the direction because a file that fails still has to say which way
// the playlist goes on.
struct FileResult {
    Next next = Next::Forward;
    int status = exitOk;
};

class PlayLoop {
public:
    PlayLoop(const PlayOptions& options, const std::optional<AmigaSound>& sound, Terminal& terminal)
        : options_(options), terminal_(terminal), sound_(sound), live_(::isatty(STDOUT_FILENO))
    {
    }

    int run()
    {
        int status = exitOk;
        bool usage = false;
        Next direction = Next::Forward;
        // An archive plays as the modules inside, one after the other.
        inputs_ = expandInputs(options_.files);
        for (size_t i = 0; i < inputs_.size();) {
            const FileResult result = playFile(inputs_[i], i, direction);
            if (result.status == exitNoDevice)
                return exitNoDevice;
            if (result.status == exitUsage)
                usage = true;
            else if (result.status != exitOk)
                status = exitFileFailed;
            direction = result.next;
            if (result.next == Next::Quit)
                break;
            if (result.next == Next::Back)
                i = i == 0 ? 0 : i - 1;
            else
                ++i;
        }
        return usage ? exitUsage : status;
    }

private:
    std::unique_ptr<AudioDevice> makeDevice() const
    {
        if (options_.device == "null")
            return makeNullAudioDevice();
        return loadSdlAudioDevice();
    }

    // The tick at which to stop; none for no limit. --ticks and --seconds
    // count from the start point, --loops from the start of the song.
    std::optional<uint64_t> limitFor(const Module& module, uint64_t start) const
    {
        if (options_.ticksOption->count() > 0)
            return start + options_.ticks;
        if (options_.secondsOption->count() > 0)
            return start + uint64_t(std::llround(options_.seconds * ticksPerSecond));
        if (options_.loops == 0)
            return std::nullopt;
        // An empty song still plays its silence briefly rather than not at all.
        return std::max<uint64_t>(songTicksForPasses(module, options_.loops), 1);
    }

    FileResult playFile(const ModuleInput& input, size_t index, Next direction)
    {
        FileResult result;
        result.next = direction == Next::Back ? Next::Back : Next::Forward;
        const std::string& path = input.name;
        LoadedModule loaded = loader_.load(input);
        if (!loaded.ok()) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", loadFailureLine(path, loaded).c_str());
            // Going back past a broken first file would loop on it: carry on forward.
            if (index == 0)
                result.next = Next::Forward;
            result.status = exitFileFailed;
            return result;
        }
        Module& module = *loaded.module;
        uint64_t start = 0;
        std::string why;
        if (!startTick(module, options_.start, start, why)) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
            if (index == 0)
                result.next = Next::Forward;
            result.status = exitFileFailed;
            return result;
        }
        const std::optional<uint64_t> limit = limitFor(module, start);
        if (options_.start.startGiven() && limit && start >= *limit) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: the start (%s) lies at or past the end of what plays (%s)\n", path.c_str(),
                         formatClock(start).c_str(), formatClock(*limit).c_str());
            result.status = exitUsage;
            return result;
        }
        // The time this file will play; one pass when it plays until a key.
        const uint64_t total = limit ? *limit : songPassTicks(module);

        auto pausable = std::make_unique<PausableAudioDevice>(makeDevice());
        PausableAudioDevice* device = pausable.get();
        PlayStatus status;
        const bool stereo = !options_.mono;
        Player player(&module, &status, stereo, std::move(pausable));
        // Four frames a wake-up, as in the desktop program: half the
        // wake-ups of the Mixer's default, the queue dipping 40 ms further.
        if (Mixer* mixer = player.mixer())
            mixer->setFramesPerWake(Mixer::maxFramesPerWake);
        uint32_t voices = options_.start.voices();
        player.setPlayingVoices(voices);
        (void)player.setSound(sound_.sound());
        if (start != 0)
            player.seekTick(start);

        if (const StartResult started = player.start(); started != StartResult::Started) {
            player.stop();
            if (started == StartResult::NoDevice) {
                std::fflush(stdout);
                const std::string reason = device->lastError();
                std::fprintf(stderr,
                             "Could not open the sound device%s%s\n"
                             "To hear the module without one, render it to a file: tamzel-cli render %s\n",
                             reason.empty() ? "" : ": ", reason.c_str(), shellWord(path).c_str());
                result.status = exitNoDevice;
                return result;
            }
            std::fprintf(stderr, "%s: could not start playback: %s\n", path.c_str(),
                         std::string(startResultText(started)).c_str());
            result.status = exitFileFailed;
            return result;
        }

        // The music ends at the limit: what is queued past it is silence, so
        // the drain ends exactly there, however much of the ring was filled.
        if (limit)
            (void)player.queueNext(nullptr, *limit);

        // A failed write is kept and reported when play ends; the sound goes on.
        writeStandardOutput("Playing " + path + ": \"" + printableName(module.name()) + "\" (" +
                            std::to_string(index + 1) + " of " + std::to_string(inputs_.size()) + ")\n");

        // The ring holds this much sound ahead of what is heard: let it play out at the end.
        const auto ringTimeAt = [stereo](uint32_t rate) {
            return std::chrono::milliseconds(AudioDevice::ringSize * 1000 / (rate * (stereo ? 2 : 1)));
        };
        auto ringTime = ringTimeAt(deviceRateFor(player.sound()));
        // Once the limit is reached, the ring's last sound plays out until drainUntil.
        bool draining = false;
        std::chrono::steady_clock::time_point drainUntil{};
        // Whether the sound device is lost, and since when: a flag and a time,
        // since GCC warns (wrongly) of an optional time read uninitialised.
        bool lost = false;
        std::chrono::steady_clock::time_point lostSince{};
        for (;;) {
            if (Terminal::quitRequested()) {
                result.next = Next::Quit;
                break;
            }
            const auto clock = std::chrono::steady_clock::now();
            if (device->soundLost() != lost) {
                lost = !lost;
                if (lost) {
                    lostSince = clock;
                    tell("The sound device was lost; playback holds until it is back");
                } else {
                    tell("The sound device is back; playback goes on");
                    // What was queued when the sound went plays out again.
                    if (draining)
                        drainUntil = clock + ringTime;
                }
            }
            if (lost && clock - lostSince >= lostDeviceLimit) {
                player.stop();
                const std::string reason = device->lastError();
                tell("The sound device did not come back within " + std::to_string(lostDeviceLimit.count()) +
                     " s" + (reason.empty() ? std::string() : ": " + reason));
                result.status = exitNoDevice;
                return result;
            }
            if (limit && !draining && player.ticks() >= *limit) {
                draining = true;
                drainUntil = clock + ringTime;
            }
            if (draining && !lost && clock >= drainUntil) {
                result.next = Next::Forward;
                break;
            }
            if (tracks()) {
                // The step and row with the rows they stand over: the ones heard.
                const std::optional<FrameFacts> heard = heardFrame(player, *device);
                showTracks(module,
                           statusText(module, heard ? heard->step : status.step(),
                                      heard ? heard->row : status.position(), player.ticks(), total,
                                      device->paused(), voices),
                           heard, voices);
            }
            else
                showStatus(module, status, player.ticks(), total, device->paused(), voices);
            const std::optional<char> key = readKey(waitMs(player.ticks(), limit, draining, ringTime));
            if (!key)
                continue;
            if (*key == 'q' || *key == 'Q') {
                result.next = Next::Quit;
                break;
            }
            if (*key == 'n') {
                result.next = Next::Forward;
                break;
            }
            if (*key == 'p') {
                result.next = Next::Back;
                break;
            }
            if (*key == '+')
                player.stepForward();
            else if (*key == '-')
                player.stepBack();
            else if (*key == ' ') {
                device->setPaused(!device->paused());
                player.wake();
            }
            // Once the music has ended at the limit, only its last sound plays out.
            else if ((*key == keyLeft || *key == keyRight) && !player.ended()) {
                const uint64_t now = player.ticks();
                const uint64_t to = *key == keyRight ? now + seekTicks : now - std::min(now, seekTicks);
                player.seekTick(limit ? std::min(to, *limit) : to);
                draining = false;
            } else if (*key == 'm' || *key == 'l') {
                if (*key == 'm')
                    sound_.nextModel();
                else
                    sound_.toggleLed();
                // The LED filter is the Amiga models': the exact mode plays on untouched.
                if (*key == 'm' || !sound_.exact()) {
                    // From the place heard, not the worker's a ring ahead of it.
                    const std::optional<FrameFacts> heard = heardFrame(player, *device);
                    // At another rate a new device plays it, opened while the old one plays on.
                    std::unique_ptr<PausableAudioDevice> fresh;
                    if (player.mixer() && deviceRateFor(sound_.sound()) != player.mixer()->deviceRate()) {
                        fresh = std::make_unique<PausableAudioDevice>(makeDevice());
                        fresh->setPaused(device->paused());
                    }
                    PausableAudioDevice* freshDevice = fresh.get();
                    const bool changed = player.setSound(sound_.sound(), std::move(fresh));
                    if (freshDevice && player.mixer()->device() == freshDevice)
                        device = freshDevice;
                    if (heard && !player.ended())
                        player.seekTick(heard->tick);
                    if (!changed) {
                        const std::string reason = device->lastError();
                        tell("The sound did not change: " + (reason.empty() ? std::string("the player was busy") : reason));
                    }
                    ringTime = ringTimeAt(deviceRateFor(player.sound()));
                }
                tell(sound_.describe());
            } else if (*key >= '1' && *key <= '4') {
                voices ^= 1u << (*key - '1');
                // Shown as it is heard, so heard at once; otherwise from the next frame.
                if (tracks())
                    (void)setVoicesHeardNow(player, *device, voices);
                else
                    player.setPlayingVoices(voices);
            }
        }
        player.stop();
        if (!tracks())
            showStatus(module, status, player.ticks(), total, false, voices);
        drawnLines_ = 0;
        lastSize_ = {};
        if (live_)
            std::printf("\n");
        std::fflush(stdout);
        return result;
    }

    // A line about the sound device, on standard error, in place of the status line.
    void tell(const std::string& line) const
    {
        if (live_)
            std::printf("\r\x1b[K");
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    static std::string statusText(const Module& module, uint32_t step, uint32_t position, uint64_t ticks,
                                  uint64_t total, bool paused, uint32_t voices)
    {
        // The voices heard by number, a dash for each one muted.
        char heard[5] = "----";
        for (int v = 0; v < 4; ++v)
            if (voices >> v & 1)
                heard[v] = char('1' + v);
        char text[160];
        std::snprintf(text, sizeof text, "  Step %u/%u  Position %02u  %s / %s  Voices %s%s", step,
                      unsigned(module.length()), position, formatClock(ticks).c_str(),
                      formatClock(total).c_str(), heard, paused ? "  [paused]" : "");
        return text;
    }

    void showStatus(const Module& module, const PlayStatus& status, uint64_t ticks, uint64_t total, bool paused,
                    uint32_t voices) const
    {
        if (!live_)
            return;
        std::printf("\r\x1b[K%s",
                    statusText(module, status.step(), status.position(), ticks, total, paused, voices).c_str());
        std::fflush(stdout);
    }

    // --tracks on a terminal: the rows drawn in place over the last drawing,
    // all of it again from the top when the terminal's size changed.
    bool tracks() const { return options_.tracks && live_; }
    void showTracks(const Module& module, const std::string& status, const std::optional<FrameFacts>& heard,
                    uint32_t voices)
    {
        const std::pair<int, int> size = Terminal::outputSize().value_or(std::pair<int, int>{80, 24});
        const std::vector<std::string> lines =
            tracksView(module, heard.value_or(FrameFacts{}), voices, status, TracksScreen{size.first, size.second});
        std::string out;
        if (drawnLines_ > 0 && size != lastSize_)
            out += "\x1b[2J\x1b[H"; // the old drawing may have wrapped: start on a clean screen
        else if (drawnLines_ > 1)
            out += "\x1b[" + std::to_string(drawnLines_ - 1) + "A\r";
        else
            out += "\r";
        for (size_t i = 0; i < lines.size(); ++i)
            out += "\x1b[K" + lines[i] + (i + 1 < lines.size() ? "\n" : "");
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        drawnLines_ = int(lines.size());
        lastSize_ = size;
    }

    // How long the loop waits for a key: a tenth of a second while the status
    // line shows or keys are read. Otherwise there is nothing to do until the
    // end of the file comes due (or a quit signal ends the wait) but to look
    // at the sound device, so at most a fifth of a second: a lost device is
    // told of that soon after its loss.
    // (While the ring drains, a tenth of its time at a time.)
    int waitMs(uint64_t ticks, const std::optional<uint64_t>& limit, bool draining,
               std::chrono::milliseconds ringTime) const
    {
        if (tracks())
            return 40; // the meters about 25 times a second
        if (live_ || terminal_.keysEnabled())
            return 100;
        int64_t ms = 200;
        if (draining)
            ms = ringTime.count() / 10;
        else if (limit)
            ms = int64_t(std::min<uint64_t>(*limit > ticks ? *limit - ticks : 0, 50)) * 1000 / ticksPerSecond;
        return int(std::clamp<int64_t>(ms, 1, 200));
    }

    // A key, with the arrow keys' escape sequences (ESC [ C and ESC O C, and D)
    // read whole into one of the values below.
    std::optional<char> readKey(int timeoutMs)
    {
        std::optional<char> key = terminal_.readKey(timeoutMs);
        if (key != '\x1b')
            return key;
        const std::optional<char> second = terminal_.readKey(30);
        if (second != '[' && second != 'O')
            return key;
        const std::optional<char> third = terminal_.readKey(30);
        if (third == 'C')
            return keyRight;
        if (third == 'D')
            return keyLeft;
        return std::nullopt;
    }
    static constexpr char keyLeft = '\x02';
    static constexpr char keyRight = '\x06';

    const PlayOptions& options_;
    std::vector<ModuleInput> inputs_;
    InputLoader loader_;
    Terminal& terminal_;
    LiveSound sound_; // the keys change it for the files after this one too
    const bool live_;
    int drawnLines_ = 0; // of the tracks drawn last, the cursor on the last one
    std::pair<int, int> lastSize_{};
};

int runPlay(const PlayOptions& options)
{
    std::string soundError;
    const std::optional<AmigaSound> sound = chosenSound(options.amiga, options.mono, soundError);
    if (!soundError.empty()) {
        std::fprintf(stderr, "play: %s\n", soundError.c_str());
        return exitUsage;
    }
    int status = exitOk;
    {
        Terminal terminal(true);
        if (terminal.keysEnabled())
            std::fprintf(stderr, "Keys: + - step  left/right 10 s back/on  1-4 voice on/off  m sound  l LED  space pause  n next  "
                                 "p previous  q quit\n");
        PlayLoop loop(options, sound, terminal);
        status = loop.run();
    }
    // SIGTERM and SIGHUP end the process the way the sender expects, once the
    // player has stopped and the terminal is back: by the signal itself (the
    // shell sees 143 and 129). Ctrl-C is a quit key like q.
    if (const int signal = Terminal::quitSignal(); signal == SIGTERM || signal == SIGHUP) {
        std::fflush(stdout);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

} // namespace

void addPlayCommand(CLI::App& app, int& status)
{
    auto* play = app.add_subcommand("play", "Play modules through the sound device, one after the other");
    play->footer("Keys (when standard input is a terminal): + and - step forward and back, the left and right "
                 "arrows go 10 seconds back and on, 1 to 4 turn a voice off and on again, m changes the sound (exact, "
                 "Amiga 500, Amiga 1200) and l the LED filter at once, keeping the place, space pauses, "
                 "n and p go to the next and previous file, q or Ctrl-C stops.\n"
                 "Each file plays for --loops passes of its song (1 by default), or --seconds / --ticks from where "
                 "it starts (--start or --start-time); a start at or past the end is a usage error.\n"
                 "SIGTERM and SIGHUP stop it and end it by that signal; a hang-up ignored by nohup stays ignored.\n"
                 "A sound device that is lost (its sound server went away) holds playback until it is back, "
                 "where the sound stopped; after 10 s without it play gives up.\n"
                 "Exit status: 0 every file played, 1 a file failed, 2 usage error, 3 no sound device, "
                 "or one lost for 10 s (use render instead).");
    auto o = std::make_shared<PlayOptions>();
    play->add_option("FILE", o->files, "Velmor module files")->required()->allow_extra_args();
    play->add_flag("--mono", o->mono, "One channel instead of two");
    play->add_flag("--tracks", o->tracks,
                   "Show the tracks' rows as they are heard, with a meter per voice (on a terminal; "
                   "otherwise the usual status)");
    play->add_option("--device", o->device, "sdl (the sound card) or null (plays nowhere, in real time)")
        ->type_name("DEVICE")
        ->check(CLI::IsMember({"sdl", "null"}));
    auto* loops = play->add_option("--loops", o->loops, "Passes of each song (0 = until n or q)")
                      ->type_name("K")
                      ->check(wholeNumberIn(0, maxLoops));
    o->ticksOption = play->add_option("--ticks", o->ticks, "Play N ticks of each file (50 a second)")
                         ->type_name("N")
                         ->check(wholeNumberIn(0, maxTicks));
    o->secondsOption = play->add_option("--seconds", o->seconds, "Play S seconds of each file")
                           ->type_name("S")
                           ->check(finiteNumberIn(0, maxSeconds));
    o->ticksOption->excludes(o->secondsOption)->excludes(loops);
    o->secondsOption->excludes(loops);
    addStartAndVoiceOptions(*play, o->start);
    addAmigaOptions(*play, o->amiga, false);
    play->callback([&status, o] {
        restoreFileArguments(o->files);
        status = runPlay(*o);
    });
}

} // namespace tamzel::cli
