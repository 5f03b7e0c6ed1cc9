// The SDL sound device for `tamzel-cli play`, loaded from its plug-in only
// when a file is about to play: the other subcommands never map SDL.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_device.h"

namespace tamzel::cli {

// A new SDL device; when the plug-in cannot be found or loaded, a device that
// fails to open and gives the reason as its lastError().
std::unique_ptr<AudioDevice> loadSdlAudioDevice();

} // namespace tamzel::cli
