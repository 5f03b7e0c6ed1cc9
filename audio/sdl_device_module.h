// The one entry of the SDL device plug-in (sdl_device_module.cpp), and the
// file name under which programs look for it.
#pragma once

#include "audio/audio_device.h"

// A new SDL device, owned by the caller; the plug-in stays loaded while it
// lives. Null when there was no memory for it; it never throws.
extern "C" tamzel::AudioDevice* tamzel_make_sdl_audio_device() noexcept;

namespace tamzel {

inline constexpr const char* sdlDeviceModuleName = "tamzel-sdl-audio.so";
inline constexpr const char* sdlDeviceEntryName = "tamzel_make_sdl_audio_device";

} // namespace tamzel
