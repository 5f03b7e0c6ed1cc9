// The real sound device, through SDL2's audio callback (PulseAudio, PipeWire,
// ALSA, ...). Not part of the core: link tamzel_sdl_device to use it.
#pragma once

#include <memory>

#include "audio/audio_device.h"

namespace tamzel {

std::unique_ptr<AudioDevice> makeSdlAudioDevice();

} // namespace tamzel
