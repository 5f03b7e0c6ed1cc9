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

// The farthest tick an Amiga model's seek goes to: a day of song. Its
// filters never come back to an earlier state, so the first seek past a
// point renders up to it; a day takes some tens of seconds even at the
// renderer's speed, and a seek past it (to UINT64_MAX on an endless
// renderer, say) would not end in any useful time.
inline constexpr uint64_t maxAmigaSeekTick = uint64_t(24) * 3600 * TAMZEL_TICKS_PER_SECOND;

// An Amiga model's seek: as land() below.
template <class AtStart>
tamzel_error landAmiga(tamzel_renderer& r, uint64_t tick, AtStart&& atStart)
{
    if (tick > maxAmigaSeekTick)
        return TAMZEL_ERROR_NOT_SUPPORTED;
    RowTracker& rows = r.amiga->rows;
    const RowTracker kept = rows;
    rows.reset();
    try {
        if (!r.amiga->renderer.seekTick(tick)) {
            rows = kept;
            return TAMZEL_ERROR_NO_MEMORY;
        }
    } catch (...) {
        rows = kept;
        throw;
    }
    atStart(r);
    advance(r);
    return TAMZEL_OK;
}

// Puts the renderer on tick (at most its end), as a render that played every
// tick before it would stand there; atStart(r) runs on the landed tick's
// start, before that tick is rendered. Out of memory the offline renderer
// stays where it was, and so do the rows reported; what the seek throws
// passes on to the caller's guarded().
template <class AtStart>
tamzel_error land(tamzel_renderer& r, uint64_t tick, AtStart&& atStart)
{
    if (r.amiga)
        return landAmiga(r, tick, atStart);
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
