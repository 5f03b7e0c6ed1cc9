// Parsing and checking the start and voice options of render and play.
#include "cli/start_and_voices.h"

#include <cmath>
#include <cstdlib>

#include "cli/number_options.h"
#include "module/module.h"
#include "replay/song_length.h"

namespace tamzel::cli {

std::optional<double> parseClockTime(const std::string& text)
{
    // Up to three fields, hours:minutes:seconds; only the last may have a fraction.
    double total = 0;
    size_t at = 0;
    int fields = 0;
    while (true) {
        const size_t colon = text.find(':', at);
        const std::string field = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        const bool last = colon == std::string::npos;
        // Refuses empty text, "1:" and ":30" as well as a fourth field.
        if (field.empty() || ++fields > 3)
            return std::nullopt;
        // Checked before strtod, which would also take signs, leading blanks, exponents,
        // hexadecimal and words such as "inf".
        for (const char c : field)
            if (!(c >= '0' && c <= '9') && !(last && c == '.'))
                return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        // A field such as "1.2.3" passes the character check but stops strtod early, and a digit
        // string too long for a double comes back infinite; both are refused.
        if (end != field.c_str() + field.size() || !std::isfinite(value))
            return std::nullopt;
        // Minutes and seconds after a colon stay below 60.
        if (fields > 1 && value >= 60)
            return std::nullopt;
        // Each further field moves the earlier ones up by 60: "1:02:30" goes 1, 62, 3750 seconds.
        // The first field has no upper limit here, so "90:00" is 5400.
        total = total * 60 + value;
        if (last)
            break;
        at = colon + 1;
    }
    return total;
}

std::optional<uint32_t> parseVoiceList(const std::string& text)
{
    uint32_t voices = 0;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Exactly one digit per item, so "12", "1, 2" and a trailing comma are all refused.
        if (item.size() != 1 || item[0] < '1' || item[0] > '4')
            return std::nullopt;
        const uint32_t bit = 1u << (item[0] - '1');
        // A voice named twice makes the list invalid. "1,3" sets bits 0 and 2 and gives 0x05.
        if (voices & bit)
            return std::nullopt;
        voices |= bit;
        if (comma == std::string::npos)
            return voices;
        at = comma + 1;
    }
}

uint32_t StartAndVoices::voices() const
{
    if (soloOption && soloOption->count() > 0)
        return parseVoiceList(solo).value_or(0x0F);
    // Muting turns the list round: "1,3" is 0x05 and leaves 0x0A, voices 2 and 4. Muting all four
    // leaves 0, a render with no voice heard.
    if (muteOption && muteOption->count() > 0)
        return 0x0F & ~parseVoiceList(mute).value_or(0);
    return 0x0F;
}

bool StartAndVoices::startGiven() const
{
    return (startStepOption && startStepOption->count() > 0) || (startTimeOption && startTimeOption->count() > 0);
}

// The options write into the fields of o when the command line is parsed, so o must stay where it
// is until then. The option pointers kept in o belong to the command and are valid only while it
// lives.
void addStartAndVoiceOptions(CLI::App& command, StartAndVoices& o)
{
    // A CLI11 check returns an empty string to accept the value; other text is the reason for
    // refusing it.
    const auto voiceList = [](const std::string& text) -> std::string {
        return parseVoiceList(text) ? std::string() : "a list of voices 1 to 4, such as 2 or 1,3";
    };
    const auto clockTime = [](const std::string& text) -> std::string {
        const std::optional<double> seconds = parseClockTime(text);
        if (!seconds)
            return "seconds (75, 75.5) or m:ss (1:15)";
        if (*seconds > maxStartSeconds)
            return text + " lies past the end of any song (" + std::to_string(uint64_t(maxStartSeconds)) +
                   " seconds at most)";
        return {};
    };
    o.startStepOption = command.add_option("--start", o.startStep, "Start at step STEP of the sequence, as reached by playing")
                            ->type_name("STEP")
                            ->check(wholeNumberIn(0, 65535));
    o.startTimeOption = command.add_option("--start-time", o.startTime, "Start at time T: seconds or m:ss")
                            ->type_name("T")
                            ->check(clockTime);
    o.startStepOption->excludes(o.startTimeOption);
    o.muteOption = command.add_option("--mute", o.mute, "Leave out voices LIST (1 to 4, such as 2 or 1,3)")
                       ->type_name("LIST")
                       ->check(voiceList);
    o.soloOption = command.add_option("--solo", o.solo, "Play only voices LIST (1 to 4)")->type_name("LIST")->check(voiceList);
    o.muteOption->excludes(o.soloOption);
}

bool startTick(const Module& module, const StartAndVoices& o, uint64_t& tick, std::string& error)
{
    tick = 0;
    if (o.startTimeOption && o.startTimeOption->count() > 0) {
        // Rounds to the nearest tick and does not compare it with the song's length; lengthOf() in
        // the render job does that when the length is given in passes.
        tick = uint64_t(std::llround(parseClockTime(o.startTime).value_or(0) * ticksPerSecond));
        return true;
    }
    if (!o.startStepOption || o.startStepOption->count() == 0)
        return true;
    // The cast loses nothing for a parsed option, whose check limits it to 0 to 65535.
    const auto step = uint16_t(o.startStep);
    // Steps count from 0, so with 10 steps the last valid one is 9, and an empty sequence refuses
    // them all.
    if (step >= module.length()) {
        error = "step " + std::to_string(step) + " is outside the sequence, which has " +
                std::to_string(module.length()) + " steps";
        return false;
    }
    // Being in the sequence is not enough, as playing may never arrive at the step; then there is
    // no tick to start from.
    const std::optional<uint64_t> before = ticksBeforeStep(module, step);
    if (!before) {
        error = "the song never reaches step " + std::to_string(step);
        return false;
    }
    tick = *before;
    return true;
}

} // namespace tamzel::cli
