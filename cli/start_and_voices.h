// The options render and play share for where a song starts and which voices
// are heard: --start STEP or --start-time T, and --mute LIST or --solo LIST.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace tamzel {
class Module;
}

namespace tamzel::cli {

struct StartAndVoices {
    int startStep = 0;
    std::string startTime;
    std::string mute;
    std::string solo;
    CLI::Option* startStepOption = nullptr;
    CLI::Option* startTimeOption = nullptr;
    CLI::Option* muteOption = nullptr;
    CLI::Option* soloOption = nullptr;

    // Bit k set: voice k + 1 plays.
    uint32_t voices() const;
    // Whether a start was asked for at all.
    bool startGiven() const;
};

// Adds the four options to command, each pair excluding the other.
void addStartAndVoiceOptions(CLI::App& command, StartAndVoices& options);

// "75", "75.5", "1:15", "1:15.5" or "1:01:15": seconds; none when it is not a time.
std::optional<double> parseClockTime(const std::string& text);
// "2", "1,3", "1,2,4": bit k set for voice k + 1; none for anything else
// (a voice outside 1..4, one named twice, an empty item).
std::optional<uint32_t> parseVoiceList(const std::string& text);

// The tick the song starts on for these options (0 without a start): the
// tick on which it first reads row 0 of the step, or the time's tick. False,
// with error saying why, when the step lies outside the sequence or is never
// reached.
bool startTick(const Module& module, const StartAndVoices& options, uint64_t& tick, std::string& error);

} // namespace tamzel::cli
