// What the C API's opaque handles hold: a loaded module with its one-pass
// length, and a renderer over the offline renderer (or, in an Amiga model,
// the Amiga renderer) with the unfinished tick it still owes the caller. Used
// by the API's own files only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "lib/amiga_head.h"
#include "lib/row_tracker.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "tamzel/tamzel.h"

struct tamzel_module {
    tamzel::LoadedModule loaded;
    uint64_t passTicks = 0; // the first pass
    uint64_t loopTicks = 0; // each pass after it

    tamzel::Module& module() { return *loaded.module; }
    const tamzel::Module& module() const { return *loaded.module; }
};

namespace tamzel::lib {

// One offline renderer with its row tracker.
struct Playhead {
    Playhead(Module& module, bool stereo) : renderer(module, stereo, &rows) {}

    RowTracker rows; // declared first: the renderer reports into it
    OfflineRenderer renderer;
};

} // namespace tamzel::lib

struct tamzel_renderer {
    tamzel_module* owner = nullptr;
    bool stereo = true;
    uint64_t endTick = UINT64_MAX; // the tick the requested passes end on
    tamzel_sound sound{};
    // One of the two: the exact mode's Playhead, or an Amiga model's head.
    std::unique_ptr<tamzel::lib::Playhead> head;
    std::unique_ptr<tamzel::lib::AmigaHead> amiga;
    uint32_t voices = 0x0F; // the voices heard, in an Amiga model
    // The tick rendered last, of which the caller has had `taken` bytes so far.
    std::span<const uint8_t> frame;
    size_t taken = 0;
};
