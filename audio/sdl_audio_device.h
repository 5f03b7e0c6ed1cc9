// The real sound device, through SDL2's audio callback (PulseAudio, PipeWire,
// ALSA, ...). Not part of the core: link tamzel_sdl_device to use it.
#pragma once

#include <memory>

#include "audio/audio_device.h"

namespace tamzel {

std::unique_ptr<AudioDevice> makeSdlAudioDevice();

// What the sound server is told of our streams through the environment
// (PulseAudio's media role, which SDL cannot pass on). Every device's open
// sees to it; a program with threads of its own calls it first thing in
// main, since changing the environment is safe only while no other thread runs.
void nameSoundStreamsEarly();

} // namespace tamzel
