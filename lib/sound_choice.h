// The C API's tamzel_sound read into what the renderers take: the exact mode,
// or an AmigaSound with the caller's sample format. Any thread.
#pragma once

#include <optional>

#include "audio/amiga_sound.h"
#include "tamzel/tamzel.h"

namespace tamzel::lib {

struct SoundChoice {
    tamzel_sound filled{};   // as asked, with rate and format made explicit
    std::optional<AmigaSound> amiga; // none: the exact mode
    bool widen = false;      // 32-bit integers from the renderer's 24-bit samples
};

// The choice for a renderer of `channels` channels, or none when sound (NULL:
// the defaults) asks for something the model does not take.
std::optional<SoundChoice> readSound(const tamzel_sound* sound, int channels);

} // namespace tamzel::lib
