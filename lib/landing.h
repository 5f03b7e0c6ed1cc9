// How a C API renderer stands on a tick: the tick its next byte comes from is
// always rendered ahead into its frame. Shared by the C API and the web
// player's own exports beside it (web/renderer_state.cpp).
#pragma once

#include <cstdint>

#include "lib/handles.h"
#include "tamzel/tamzel.h"

namespace tamzel::lib {

// Renders the next tick into the renderer's frame, or leaves it empty once the
// requested passes have ended.
inline void advance(tamzel_renderer& r)
{
    r.taken = 0;
    r.frame = {};
    if (r.amiga) {
        if (r.amiga->renderer.ticks() < r.endTick)
            r.frame = r.amiga->renderTick();
    } else if (r.head->renderer.ticks() < r.endTick) {
        r.frame = r.head->renderer.renderTick();
    }
}

// Puts the renderer on tick (at most its end), as a render that played every
// tick before it would stand there; atStart(r) runs on the landed tick's
// start, before that tick is rendered. Out of memory the offline renderer
// stays where it was, and so do the rows reported; what the seek throws
// passes on to the caller's guarded(). An Amiga model's renderer cannot seek
// yet: it stays where it was.
template <class AtStart>
tamzel_error land(tamzel_renderer& r, uint64_t tick, AtStart&& atStart)
{
    if (r.amiga)
        return TAMZEL_ERROR_NOT_SUPPORTED;
    const RowTracker kept = r.head->rows;
    r.head->rows.reset();
    bool landed = false;
    try {
        landed = r.head->renderer.seekTick(tick);
    } catch (...) {
        r.head->rows = kept;
        throw;
    }
    if (!landed) {
        r.head->rows = kept;
        return TAMZEL_ERROR_NO_MEMORY;
    }
    atStart(r);
    advance(r);
    return TAMZEL_OK;
}

inline tamzel_error land(tamzel_renderer& r, uint64_t tick)
{
    return land(r, tick, [](tamzel_renderer&) {});
}

} // namespace tamzel::lib
