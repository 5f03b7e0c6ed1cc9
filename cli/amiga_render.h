// `render` in an Amiga model: the --sound, --led, --separation, --clock,
// --rate and --sample-format options, the sound they choose, and one file
// rendered through Paula into any output format. Options on the main thread;
// renderAmigaFile on a render job thread.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "audio/amiga_sound.h"
#include "cli/output_formats.h"

namespace tamzel {
class Module;
}

namespace tamzel::cli {

struct RenderJob;
struct RenderSettings;
class Console;

struct AmigaOptions {
    std::string sound = "exact";
    bool led = false;
    int32_t separation = maxSeparation;
    std::string clock = "pal";
    uint32_t rate = defaultAmigaRate;
    std::string sampleFormat = "s16";
    CLI::Option* ledOption = nullptr;
    CLI::Option* separationOption = nullptr;
    CLI::Option* clockOption = nullptr;
    CLI::Option* rateOption = nullptr;
    CLI::Option* sampleFormatOption = nullptr;
};

// withSampleFormat: --sample-format too (render; play's device takes 16 bits).
void addAmigaOptions(CLI::App& command, AmigaOptions& options, bool withSampleFormat = true);

// The sound asked for: none for the exact mode. A usage error (its message in
// error, none returned) for an option that needs an Amiga model with exact,
// or a separation with mono.
std::optional<AmigaSound> chosenSound(const AmigaOptions& options, bool mono, std::string& error);

// Whether an output format takes the sound's samples; a usage message when not.
std::string formatRefusal(AudioFormat format, const AmigaSound& sound);

// The bytes a raw or WAV output of ticks [startTick, startTick + ticks) takes
// at the sound's rate and sample format; none for the other formats.
std::optional<uint64_t> amigaOutputBytes(AudioFormat format, const AmigaSound& sound, uint64_t startTick,
                                         uint64_t ticks);

// Renders ticks [startTick, startTick + ticks) of the module into the job's
// output, fading the end as the settings ask. True when the
// output was written completely and committed (or queued for the commit).
bool renderAmigaFile(RenderJob& job, const RenderSettings& settings, Console& console, Module& module,
                     uint64_t startTick, uint64_t ticks);

} // namespace tamzel::cli
