// What every driver that makes sound does with a sequencer and a Mixer: open
// the Mixer for a module with the voices on their sides, and play one tick
// (sequencer tick, frame, notifications). The Player does it on its worker
// thread behind the timer; the offline renderer does it in its caller's loop.
#pragma once

#include "audio/mixer.h"
#include "module/module.h"
#include "replay/player_listener.h"
#include "replay/render_state.h"
#include "replay/sequencer.h"
#include "replay/start_result.h"

namespace tamzel {


// Started when the Mixer is open; NotAModule, NoDevice, or NoResources
// when there is no Mixer, in the order of the checks.
StartResult openForPlayback(Module* module, Mixer* mixer, bool stereo, uint32_t rate = outputRate);

// One tick into mixer, reporting to listener (may be null): the row about to
// be read before the frame, the four waveforms after it. beforeMix, when
// given, keeps the channels as the frame found them, so that the frame can be
// mixed again with other voices heard. What the sequencer reported of the tick.
inline TickReport playTick(Sequencer& sequencer, Mixer& mixer, PlayerListener* listener,
                     MixerChannelState* beforeMix = nullptr)
{
    const TickReport report = sequencer.tick(mixer);
    if (listener && report.rowRead)
        listener->showStepAndPosition(report.step, report.position);
    if (beforeMix)
        beforeMix->take(mixer, sequencer);
    mixer.renderFrame();
    if (listener)
        for (int16_t v = 0; v < voiceCount; ++v)
            listener->drawWaveform(v, sequencer.waveform(v).data());
    return report;
}

} // namespace tamzel
