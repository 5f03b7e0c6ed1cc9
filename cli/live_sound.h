// The sound `play` plays in and how its keys change it: m goes from the exact
// mode to the A500, the A1200 and back, l turns the LED filter on and off;
// separation, clock and rate stay as the options gave them (their defaults
// after a start in the exact mode). A plain value on the main thread.
#pragma once

#include <optional>
#include <string>

#include "audio/amiga_sound.h"

namespace tamzel::cli {

class LiveSound {
public:
    // chosen: what the options asked for, none for the exact mode.
    explicit LiveSound(const std::optional<AmigaSound>& chosen)
        : amiga_(chosen.value_or(AmigaSound{})), exact_(!chosen)
    {
    }

    // What the Player is to play in: model Exact in the exact mode.
    AmigaSound sound() const
    {
        AmigaSound s = amiga_;
        if (exact_)
            s.model = SoundModel::Exact;
        return s;
    }
    bool exact() const { return exact_; }

    void nextModel()
    {
        if (exact_) {
            exact_ = false;
            amiga_.model = SoundModel::A500;
        } else if (amiga_.model == SoundModel::A500) {
            amiga_.model = SoundModel::A1200;
        } else {
            exact_ = true;
        }
    }
    // Kept for the Amiga models in the exact mode too, which has no filter.
    void toggleLed() { amiga_.led = !amiga_.led; }

    std::string describe() const
    {
        if (exact_)
            return "Sound: exact (8-bit)";
        return std::string("Sound: Amiga ") + (amiga_.model == SoundModel::A1200 ? "1200" : "500") + ", LED filter " +
               (amiga_.led ? "on" : "off") + ", " + std::to_string(amiga_.rate) + " Hz";
    }

private:
    AmigaSound amiga_;
    bool exact_;
};

} // namespace tamzel::cli
