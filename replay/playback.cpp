// Opening the Mixer for playback, shared by the Player and the offline renderer.
#include "replay/playback.h"

namespace tamzel {

int openForPlayback(Module* module, Mixer* mixer, bool stereo)
{
    if (!module)
        return 1;
    if (const int checked = module->parse(); checked != 0)
        return checked;
    if (!mixer)
        return 3;
    if (!mixer->open(voiceCount, stereo))
        return 2;
    // Voices 0 and 3 on one side, 1 and 2 on the other, as on the Amiga.
    mixer->setChannelSide(0, -10000);
    mixer->setChannelSide(1, 10000);
    mixer->setChannelSide(2, 10000);
    mixer->setChannelSide(3, -10000);
    return 0;
}

} // namespace tamzel
