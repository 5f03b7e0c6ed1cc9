// A RenderState as bytes, for another copy of the engine in another memory
// (a second WebAssembly instance, say) to go on from, over the same module.
// Pointers into the module image travel as offsets, and the working waveform
// a channel reads as the number of the voice that owns it; the channels'
// sides stay with the renderer that reads the bytes. Fixed length,
// little-endian, checked on reading so that no byte read back can point
// outside the module image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "replay/render_state.h"

namespace tamzel {

// The length of every state's bytes.
size_t renderStateSize();

// state's bytes into out; false, with nothing written, when out is shorter
// than renderStateSize(). module is the one the state plays.
bool writeRenderState(const RenderState& state, const Module& module, std::span<uint8_t> out);

// Bytes that writeRenderState gave for this module, back into state; false,
// with state unchanged, when they are not such bytes.
bool readRenderState(std::span<const uint8_t> bytes, const Module& module, RenderState& state);

} // namespace tamzel
