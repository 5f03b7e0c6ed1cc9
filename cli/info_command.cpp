// tamzel-cli info FILE... [--json] [--song]: what each module holds, as the player
// sees it after loading (converted to V.3, lengths doubled), as a readable summary
// or as JSON, with the sequence and the tracks' rows for --song. A file that
// fails to load is reported on standard error and the others are still shown.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/file_arguments.h"
#include "cli/json_layout.h"
#include "cli/module_inputs.h"
#include "cli/load_message.h"
#include "cli/song_listing.h"
#include "cli/standard_output.h"
#include "module/instrument_fields.h"
#include "module/module_file.h"
#include "replay/song_length.h"

namespace tamzel::cli {

namespace {

// Module text is 8-bit; each byte is taken as the Latin-1 code point of its value.
std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        // char may be signed, and a byte such as 0xE9 would then be negative and pass for ASCII in
        // the comparison below.
        const auto b = uint8_t(c);
        if (b < 0x80) {
            out += char(b);
        } else {
            // Two bytes are enough up to 0xFF. The shift binds tighter than the |, so 0xE9 gives
            // 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | b >> 6);
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The bytes up to the first zero byte, at most size of them.
std::string_view textField(const uint8_t* bytes, size_t size)
{
    // A field filled to its last byte has no terminating zero, hence the bound. The returned view
    // points into the caller's bytes and is valid only as long as they are.
    size_t n = 0;
    while (n < size && bytes[n] != 0)
        ++n;
    return {reinterpret_cast<const char*>(bytes), n};
}

// Names can hold any byte; control characters (C0, DEL and C1) would move a
// terminal's cursor or worse, so the summary shows them as '?'.
std::string printable(std::string_view latin1)
{
    // Control characters are replaced before the conversion, while one byte is still one
    // character. Afterwards the second byte of a valid letter could look like a C1 code: 0xC0
    // becomes 0xC3 0x80.
    std::string shown;
    for (const char c : latin1) {
        const auto b = uint8_t(c);
        const bool control = b < 0x20 || (b >= 0x7F && b < 0xA0);
        shown += control ? '?' : c;
    }
    return latin1ToUtf8(shown);
}

// ticks / 50 exactly, as the shortest decimal: 768 -> "15.36", 75 -> "1.5", 100 -> "2".
std::string seconds(uint64_t ticks)
{
    std::string out = std::to_string(ticks / ticksPerSecond);
    // Integer arithmetic, exact because a second's ticks divide 100: at 50 per second, 768 leaves
    // 18, and 18 * 2 = 36 hundredths.
    const uint64_t hundredths = ticks % ticksPerSecond * (100 / ticksPerSecond);
    if (hundredths != 0) {
        out += '.';
        // The tenths digit is written even when it is 0, since 103 ticks are "2.06" and not "2.6".
        // Only a zero in the last place is dropped.
        out += char('0' + hundredths / 10);
        if (hundredths % 10 != 0)
            out += char('0' + hundredths % 10);
    }
    return out;
}

// ticks / 50 as a JSON number: a whole number of seconds is written without a
// fraction ("2"), as seconds() writes it. The division is exact to the last
// digit for any song length (checked up to 3 x 10^8 ticks).
Json secondsJson(uint64_t ticks)
{
    if (ticks % ticksPerSecond == 0)
        return ticks / ticksPerSecond;
    return double(ticks) / ticksPerSecond;
}

Json instrumentJson(int number, const Instrument& instrument)
{
    Json o = {{"number", number}};
    if (!instrument.isSynth) {
        const SampleFields& s = instrument.sample;
        o["kind"] = "sample";
        o["name"] = latin1ToUtf8(textField(s.sampleName.data(), s.sampleName.size()));
        for (const SampleField& f : sampleFields)
            o[std::string(f.name)] = f.get(s);
        return o;
    }
    o["kind"] = "synth";
    for (const SynthField& f : synthFields)
        o[std::string(f.name)] = f.get(instrument.synth);
    return o;
}

// How far the module's own data (sequence, tracks, tables, samples) runs past
// the end of its file: those bytes play as silence and zeros.
uint64_t missingBytes(const Module& m)
{
    uint64_t end = m.samples();
    for (int k = 1; k <= instrumentCount; ++k)
        if (!m.instrument(k).isSynth)
            end += m.instrument(k).sample.length;
    const uint64_t size = m.reader().size();
    return end > size ? end - size : 0;
}

// Paths and messages are the system's text, normally UTF-8: a byte that is not
// UTF-8 becomes U+FFFD (nlohmann-json's replacing handler), so the output stays
// valid JSON. Module text is Latin-1, converted first.
std::string moduleJson(const std::string& path, const Module& m, uint64_t ticks, uint64_t missing, bool song,
                       const std::string& indent)
{
    JsonObjectWriter o(indent);
    o.member("file", path)
        .member("name", latin1ToUtf8(m.name()))
        .member("format", versionName(m.versionFound()))
        .member("length", m.length())
        .member("synthTableCount", m.synthTableCount())
        .member("trackCount", m.trackCount())
        .member("durationTicks", ticks)
        .member("durationSeconds", secondsJson(ticks))
        .member("missingBytes", missing);
    o.openList("instruments");
    for (int k = 1; k <= instrumentCount; ++k)
        o.item(instrumentJson(k, m.instrument(k)));
    o.close();
    if (song) {
        // A step at a time, so a long sequence is never held whole as values.
        o.openList("sequence");
        for (uint16_t step = 0; step < m.length(); ++step)
            o.item(stepJson(m, step));
        o.close();
        o.openObject("tracks");
        for (const uint16_t track : namedTracks(m))
            o.item(std::to_string(track), trackJson(m, track));
        o.close();
    }
    return o.finish();
}

// What a field of the unit is called after the unit's name, in lower case
// ("lfoDepth" in "lfo": "depth"); empty for a field of another unit.
std::string labelIn(std::string_view unit, std::string_view field)
{
    if (!field.starts_with(unit) || field.size() == unit.size() || !std::isupper(uint8_t(field[unit.size()])))
        return {};
    std::string label(field.substr(unit.size()));
    label[0] = char(std::tolower(uint8_t(label[0])));
    return label;
}

// "  lfo off" for a unit that is switched off, else its control value and
// its other fields in record order: "  lfo 2 table 3 depth 1 ...".
std::string unit(std::string_view name, const SynthFields& s)
{
    std::string line = "  " + std::string(name);
    for (const SynthField& f : synthFields) {
        const std::string label = labelIn(name, f.name);
        if (label.empty())
            continue;
        if (label == "control" && f.get(s) == 0)
            return line + " off";
        line += (label == "control" ? " " : " " + label + " ") + std::to_string(f.get(s));
    }
    return line;
}

std::string instrumentLine(int number, const Instrument& instrument)
{
    char head[16];
    std::snprintf(head, sizeof head, "  %2d  ", number);
    std::string line = head;
    auto n = [](uint64_t v) { return std::to_string(v); };
    if (!instrument.isSynth) {
        const SampleFields& s = instrument.sample;
        return line + "sample  \"" + printable(textField(s.sampleName.data(), s.sampleName.size())) +
               "\"  length " + n(s.length) + "  loop " + n(s.loopStart) + "+" + n(s.loopLength) + "  volume " +
               n(s.volume);
    }
    const SynthFields& s = instrument.synth;
    line += "synth   wave table " + n(s.waveTable) + " (" + n(s.waveLength) + " bytes)  volume " + n(s.volume);
    for (const std::string_view name : {"adsr", "lfo", "eg", "fx", "mod"})
        line += unit(name, s);
    return line;
}

std::string moduleSummary(const std::string& path, const Module& m, uint64_t ticks, uint64_t missing)
{
    std::string out = path + "\n";
    out += "  name          " + printable(m.name()) + "\n";
    out += "  version       " + std::string(versionName(m.versionFound())) + "\n";
    out += "  steps         " + std::to_string(m.length()) + "\n";
    out += "  tracks        " + std::to_string(m.trackCount()) + "\n";
    out += "  synth tables  " + std::to_string(m.synthTableCount()) + "\n";
    // From an hour on the seconds alone are hard to read: the clock comes first.
    const std::string clock = ticks >= 3600 * uint64_t(ticksPerSecond) ? formatTicks(ticks) + ", " : "";
    out += "  duration      " + std::to_string(ticks) + " ticks (" + clock + seconds(ticks) + " s)\n";
    if (missing > 0)
        out += "  warning       the file ends " + std::to_string(missing) +
               " bytes before its own data does; they play as silence and zeros\n";
    out += "  instruments\n";
    for (int k = 1; k <= instrumentCount; ++k)
        out += instrumentLine(k, m.instrument(k)) + "\n";
    return out;
}

// Each file's text, or the line of its failure; results in argument order.
int runInfo(const std::vector<std::string>& files, bool json, bool song)
{
    if (standardOutputWasClosed()) {
        std::fprintf(stderr, "info: %s\n", standardOutputError().c_str());
        return exitFileFailed;
    }
    // An archive stands for each module inside, so it may count as several files.
    const std::vector<ModuleInput> inputs = expandInputs(files);
    InputLoader loader;
    const bool array = json && inputs.size() > 1;
    const std::string indent = array ? "  " : "";
    int status = exitOk;
    bool written = !array || writeStandardOutput("[\n");
    for (size_t i = 0; i < inputs.size() && written; ++i) {
        const std::string& path = inputs[i].name;
        std::string text = i == 0 ? "" : json ? ",\n" : "\n";
        const LoadedModule loaded = loader.load(inputs[i]);
        if (!loaded.ok()) {
            std::fprintf(stderr, "%s\n", loadFailureLine(path, loaded).c_str());
            status = exitFileFailed;
            if (!json)
                continue;
            text += indent + inlineJson(Json{{"file", path}, {"error", loadFailureLine(path, loaded)}});
        } else {
            const Module& module = *loaded.module;
            const uint64_t ticks = songPassTicks(module);
            const uint64_t missing = missingBytes(module);
            text += json ? moduleJson(path, module, ticks, missing, song, indent)
                         : moduleSummary(path, module, ticks, missing) + (song ? songText(module) : "");
        }
        written = writeStandardOutput(text);
    }
    if (written && json)
        written = writeStandardOutput(array ? "\n]\n" : "\n");
    if (!written) {
        std::fprintf(stderr, "info: %s\n", standardOutputError().c_str());
        return exitFileFailed;
    }
    return status;
}

} // namespace

void addInfoCommand(CLI::App& app, int& status)
{
    auto* info = app.add_subcommand("info", "Show what each module holds: name, version, steps, tracks, "
                                            "synth tables and the 15 instruments; with --song the sequence and the tracks too");
    auto files = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    auto song = std::make_shared<bool>(false);
    info->add_option("FILE", *files, "Velmor module files")->required()->allow_extra_args();
    info->add_flag("--json", *json,
                   "One JSON object per file, with its \"file\" (an array for several files, in their order); "
                   "a file that fails is {\"file\", \"error\"}");
    info->add_flag("--song", *song,
                   "The song as data too: the sequence and the rows of every track it names, in tracker "
                   "notation (with --json, \"sequence\" and \"tracks\")");
    info->callback([&status, files, json, song] {
        restoreFileArguments(*files);
        status = runInfo(*files, *json, *song);
    });
}

} // namespace tamzel::cli
