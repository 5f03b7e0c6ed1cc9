// The frame heard now, for a Player that writes into a PausableAudioDevice,
// and a change of the voices heard that is heard at once. UI thread (the
// thread that starts the Player).
#pragma once

#include <cstdint>
#include <optional>

#include "audio/pausable_audio_device.h"
#include "replay/heard_trail.h"
#include "replay/player.h"

namespace tamzel {

inline std::optional<FrameFacts> heardFrame(const Player& player, const PausableAudioDevice& device)
{
    return player.trail().at(heardByteAt(device.heard(), steadyNowNs(), player.stereo()));
}

// Where in the stream the row heard next begins, after the frame `now` (of
// frameLength bytes): the worker writes about a ring ahead, so the trail
// already holds the frames to come. None when it does not reach a new row.
inline std::optional<uint64_t> nextRowStart(const HeardTrail& trail, const FrameFacts& now, uint32_t frameLength)
{
    uint64_t start = now.start;
    for (uint32_t i = 0; i < HeardTrail::capacity; ++i) {
        const std::optional<FrameFacts> next = trail.at(start + frameLength);
        if (!next || next->start <= start)
            return std::nullopt; // nothing written past this frame yet
        if (next->step != now.step || next->row != now.row || next->tick < now.tick)
            return next->start;
        start = next->start;
    }
    return std::nullopt;
}

// Which voices are heard, from the tick heard now: the sound queued with the
// old voices is dropped and the Player renders again from the heard place, as
// a seek does, so the change is heard within the device's short lead instead
// of a ring later. Returns the tick it went back to.
inline std::optional<uint64_t> setVoicesHeardNow(Player& player, PausableAudioDevice& device, uint32_t voices)
{
    player.setPlayingVoices(voices);
    const std::optional<FrameFacts> heard = heardFrame(player, device);
    if (!heard)
        return std::nullopt; // nothing written yet: the next frame has the new voices anyway
    player.seekTick(heard->tick);
    device.dropQueued();
    player.wake();
    return heard->tick;
}

} // namespace tamzel
