// A device that plays nowhere: the ring's play position advances with the wall
// clock at 44100 sample frames a second (or the rate it was opened at, for
// 16-bit samples), so a Player paced by it runs in real time on a machine
// without sound.
#pragma once

#include <memory>

#include "audio/audio_device.h"

namespace tamzel {

std::unique_ptr<AudioDevice> makeNullAudioDevice();

} // namespace tamzel
