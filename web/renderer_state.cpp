// The web player's own exports beside the C API: a renderer without seek
// snapshots for the worklet, and a renderer's state as bytes, in the exact
// mode and in the Amiga models alike, so that a seek done by the engine in a
// Worker (its own WebAssembly instance, sharing no memory) lands the audio
// worklet's renderer on the same place with no work left there but copying.
// A state is taken between ticks and never includes the tick a renderer
// holds rendered ahead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lib/guarded.h"
#include "lib/handles.h"
#include "lib/landing.h"
#include "lib/new_renderer.h"
#include "module/module.h"
#include "replay/amiga_state_bytes.h"
#include "replay/render_state_bytes.h"
#include "tamzel/tamzel.h"

using namespace tamzel;

extern "C" {

// tamzel_renderer_new_with_sound, without the seek snapshots built ahead:
// for a renderer that only plays on from restored states (a seek on it still
// works, and builds what it needs).
tamzel_error tamzel_web_renderer_new_without_snapshots(tamzel_module* module, int channels, uint32_t passes,
                                                       const tamzel_sound* sound, tamzel_renderer** renderer);
// The length of every state's bytes of renderer's kind: the exact mode's, or
// an Amiga model's.
size_t tamzel_web_state_size(const tamzel_renderer* renderer);
// The state renderer goes on from once the tick it holds is used up, into out;
// the bytes written, 0 when out is too short.
size_t tamzel_web_save_state(tamzel_renderer* renderer, uint8_t* out, size_t size);
// Seeks renderer to tick, as tamzel_renderer_seek_tick does, and writes into
// out the state that tick starts from; the bytes written, 0 when out is too
// short or memory ran out (the renderer then stays where it was).
size_t tamzel_web_seek_state(tamzel_renderer* renderer, uint64_t tick, uint8_t* out, size_t size);
// Puts renderer on the state in bytes, taken from a renderer of the same
// module in any instance: in the exact mode, of either channel count; in an
// Amiga model, of the same model, LED filter, clock, rate and channel count
// (any separation and sample format). Its next byte is the first of the
// state's tick. TAMZEL_ERROR_INVALID_ARGUMENT, with the renderer unchanged,
// for bytes that are no such state of this module.
tamzel_error tamzel_web_restore_state(tamzel_renderer* renderer, const uint8_t* bytes, size_t size);

} // extern "C"

namespace {

size_t saveExact(tamzel_renderer& r, uint8_t* out, size_t size)
{
    const Module& module = r.owner->module();
    RenderState state(module);
    if (!r.head->renderer.takeState(state))
        return 0;
    const lib::RowTracker& rows = r.head->rows;
    if (rows.seen())
        state.lastRow = TickReport{true, rows.step(), rows.row()};
    return writeRenderState(state, module, {out, size}) ? renderStateSize() : 0;
}

size_t saveAmiga(tamzel_renderer& r, uint8_t* out, size_t size)
{
    const Module& module = r.owner->module();
    const AmigaRenderer& renderer = r.amiga->renderer;
    AmigaSnapshot state(module);
    if (!renderer.takeState(state))
        return 0;
    const lib::RowTracker& rows = r.amiga->rows;
    if (rows.seen())
        state.lastRow = TickReport{true, rows.step(), rows.row()};
    return tamzel::writeAmigaState(state, module, renderer.sound(), {out, size}) ? amigaStateSize() : 0;
}

size_t writeState(tamzel_renderer& r, uint8_t* out, size_t size)
{
    return r.amiga ? saveAmiga(r, out, size) : saveExact(r, out, size);
}

bool restoreExactState(tamzel_renderer& r, std::span<const uint8_t> bytes)
{
    RenderState state(r.owner->module());
    if (!readRenderState(bytes, r.owner->module(), state))
        return false;
    r.head->rows.reset();
    return r.head->renderer.putState(state);
}

// The renderer's own state first: what the bytes do not carry keeps its values.
bool restoreAmigaState(tamzel_renderer& r, std::span<const uint8_t> bytes)
{
    const Module& module = r.owner->module();
    AmigaRenderer& renderer = r.amiga->renderer;
    AmigaSnapshot state(module);
    if (!renderer.takeState(state) || !readAmigaState(bytes, module, renderer.sound(), state))
        return false;
    r.amiga->rows.reset();
    return renderer.putState(state);
}

} // namespace

extern "C" {

tamzel_error tamzel_web_renderer_new_without_snapshots(tamzel_module* module, int channels, uint32_t passes,
                                                       const tamzel_sound* sound, tamzel_renderer** renderer)
{
    return lib::newRenderer(module, channels, passes, sound, lib::Snapshots::OnFirstSeek, renderer);
}

size_t tamzel_web_state_size(const tamzel_renderer* renderer)
{
    if (!renderer)
        return 0;
    return renderer->amiga ? amigaStateSize() : renderStateSize();
}

size_t tamzel_web_save_state(tamzel_renderer* renderer, uint8_t* out, size_t size)
{
    if (!renderer || !out)
        return 0;
    return writeState(*renderer, out, size);
}

size_t tamzel_web_seek_state(tamzel_renderer* renderer, uint64_t tick, uint8_t* out, size_t size)
{
    if (!renderer || !out || size < tamzel_web_state_size(renderer))
        return 0;
    tamzel_renderer& r = *renderer;
    size_t written = 0;
    const tamzel_error landed = lib::guarded([&] {
        const auto save = [&](tamzel_renderer& at) { written = writeState(at, out, size); };
        return lib::land(r, std::min(tick, r.endTick), save);
    });
    return landed == TAMZEL_OK ? written : 0;
}

tamzel_error tamzel_web_restore_state(tamzel_renderer* renderer, const uint8_t* bytes, size_t size)
{
    if (!renderer || !bytes)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    tamzel_renderer& r = *renderer;
    const std::span<const uint8_t> state{bytes, size};
    if (!(r.amiga ? restoreAmigaState(r, state) : restoreExactState(r, state)))
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    lib::advance(r);
    return TAMZEL_OK;
}

} // extern "C"
