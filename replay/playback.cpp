// Opening the Mixer for playback, shared by the Player and the offline renderer.
#include "replay/playback.h"

namespace tamzel {

StartResult openForPlayback(Module* module, Mixer* mixer, bool stereo, uint32_t rate)
{
    // Parsed once: another renderer's snapshot builder may be reading it.
    if (!module || (!module->parsed() && module->parse() != 0))
        return StartResult::NotAModule;
    if (!mixer)
        return StartResult::NoResources;
    if (!mixer->open(voiceCount, stereo, rate))
        return StartResult::NoDevice;
    // Voices 0 and 3 on one side, 1 and 2 on the other, as on the Amiga.
    mixer->setChannelSide(0, -10000);
    mixer->setChannelSide(1, 10000);
    mixer->setChannelSide(2, 10000);
    mixer->setChannelSide(3, -10000);
    return StartResult::Started;
}

} // namespace tamzel
