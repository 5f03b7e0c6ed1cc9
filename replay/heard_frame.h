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
