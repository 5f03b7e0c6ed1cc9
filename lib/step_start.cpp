// The step-start scan: sequencer ticks on a Player whose Mixer is never
// opened, so its channel operations refuse and nothing is mixed.
#include "lib/step_start.h"

#include "module/module.h"
#include "replay/player.h"

namespace tamzel::lib {

namespace {

class RowZeroWatcher : public PlayerListener {
public:
    void showStepAndPosition(uint32_t, uint32_t position) override { readRowZero_ = readRowZero_ || position == 0; }
    void drawWaveform(int16_t, const uint8_t*) override {}

    bool takeRowZero()
    {
        const bool read = readRowZero_;
        readRowZero_ = false;
        return read;
    }

private:
    bool readRowZero_ = false;
};

} // namespace

uint64_t stepStartAt(const Module& module, uint64_t tick)
{
    RowZeroWatcher watcher;
    // The Player writes through its Module only in start(), which a scan never calls.
    Player player(const_cast<Module*>(&module), &watcher, true, nullptr);
    uint64_t start = 0;
    for (uint64_t t = 0;; ++t) {
        player.sequencerTick();
        if (watcher.takeRowZero())
            start = t;
        if (t == tick)
            break;
    }
    return start;
}

} // namespace tamzel::lib
