// What starting playback gives: playing (or, offline, ready), or why not.
// The values are the codes the player has always returned. Any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamzel {

enum class StartResult : uint8_t {
    Started = 0,
    NotAModule = 1,  // no Module, or it failed its check
    NoDevice = 2,    // the sound device did not open
    NoResources = 3, // no memory for the Mixer or the timer event, no timer, no worker thread
    Stopped = 4,     // a stopped Player does not start again
};

// The reason in words, to follow "could not start: ". Every result has one.
std::string_view startResultText(StartResult result);

} // namespace tamzel
