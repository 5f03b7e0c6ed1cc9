/*
 * Turns a start outcome into a fixed phrase through one switch; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "replay/start_result.h"

namespace tamzel {

std::string_view startResultText(StartResult result)
{
    switch (result) {
    case StartResult::Started:
        return "started";
    case StartResult::NotAModule:
        return "the module failed its check";
    case StartResult::NoDevice:
        return "the sound device did not open";
    case StartResult::NoResources:
        return "out of memory or threads for the mixer, the timer or the worker thread";
    case StartResult::Stopped:
        return "the player was stopped, and a stopped player does not start again";
    }
    // Reached only by a value outside the enumerators, such as 5 cast to the type.
    return "unknown start result";
}

} // namespace tamzel
