// The SDL2 sound device as a plug-in of its own: tamzel-cli opens it with
// dlopen when it plays, so that `info` and `render` never map SDL and the
// libraries it pulls in (X11, Wayland, PulseAudio, ALSA).
#include "audio/sdl_device_module.h"

#include "audio/sdl_audio_device.h"

// A C entry: nothing thrown may cross it. Making the device only allocates it
// (SDL starts in open()), so the one failure is memory: null.
extern "C" __attribute__((visibility("default"))) tamzel::AudioDevice* tamzel_make_sdl_audio_device() noexcept
{
    try {
        return tamzel::makeSdlAudioDevice().release();
    } catch (...) {
        return nullptr;
    }
}
