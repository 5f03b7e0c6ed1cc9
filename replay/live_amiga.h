// The Player's renderer in an Amiga model: the Player's one sequencer drives
// Paula in place of the Mixer, and each tick's samples (signed 16-bit at the
// model's rate, 1/50 s of them with the fraction carried) go into the
// Mixer's device through the Mixer's wait for room, which paces the Player
// as in the exact mode. A switch between the two keeps the place: the voices
// take over what the channels play and where they read (and the other way),
// and the sequencer goes on.
// Made on the thread that starts the Player (it allocates its sample buffer)
// and handed to the worker, which alone uses it from then on; nothing is
// allocated after construction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/amiga_sound.h"
#include "audio/mixer.h"
#include "audio/paula.h"
#include "replay/amiga_landing.h"
#include "replay/player_listener.h"
#include "replay/sequencer.h"

namespace tamzel {

// What a live Player plays in: sound.model Exact is the 8-bit Mixer; the
// other models play their own samples in 16 bits at sound.rate. The live
// form of a sound: 16-bit samples, stereo as the Player plays.
AmigaSound liveSound(const AmigaSound& sound, bool stereo);
// The rate the device plays at for a sound.
uint32_t deviceRateFor(const AmigaSound& sound);

class LiveAmiga {
public:
    // module is borrowed and must outlive this (or its next restart);
    // sound must be an Amiga model (validAmigaSound).
    LiveAmiga(const Module* module, const AmigaSound& sound);

    const AmigaSound& sound() const { return paula_->sound(); }

    // The worker, from here on.
    // One tick: the sequencer into Paula, the tick's samples into out's
    // device, the notifications; the row read, as playTick gives it.
    TickReport playTick(Sequencer& sequencer, Mixer& out, PlayerListener* listener);
    // One tick of the voices as they are, no sequencer: silence once the
    // music has ended.
    void playSilence(Mixer& out);
    // The voices go on with what the Mixer's channels play, from where they
    // read, at the periods the sequencer set; what they put on the buses
    // changes with a step, so nothing jumps. The voices heard follow the
    // Mixer's.
    void takeOver(Mixer& from, const Sequencer& sequencer);
    // The same from another Paula: at the same rate the voices, steps and
    // (for the same machine and filter) the output stage carry over whole.
    void takeOver(const LiveAmiga& from, const Sequencer& sequencer, Mixer& mixer);
    // A seek's landing: the sequencer and the voices, steps and output stage
    // as a render has them at the snapshot's tick, for this sound.
    void land(const AmigaSnapshot& at, Sequencer& sequencer);
    // The Mixer's channels go on with what the voices play.
    void handBack(Mixer& to, const Sequencer& sequencer) const;
    // Another module from its start: every voice silent, as Mixer::restart.
    void restart(const Module* module);
    const Module* module() const { return module_; }
    // Each voice's level on its bus now, 0..128 as Mixer::framePeaks.
    std::array<uint8_t, 4> peaks() const;

private:
    void emitTick(Mixer& out);
    // Paula rebuilt on another module, keeping the buses and the stage.
    void rebuild(const Module* module);

    const Module* module_;
    std::optional<Paula> paula_; // emplaced again, in place, for another module
    std::unique_ptr<int16_t[]> samples_;
    uint64_t ticks_ = 0; // ticks rendered: where the fraction of a frame stands
};

} // namespace tamzel
