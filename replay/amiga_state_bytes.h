// An Amiga render's whole state at a tick boundary as bytes, for another copy
// of the engine in another memory (a second WebAssembly instance, say) to go
// on from, over the same module and sound: the sequencer's state, and
// Paula's voices, band-limited step buses, output filters and the voices
// heard. Pointers travel as offsets: a voice's run into the module image, a
// working waveform as the number of the sequencer voice that owns it. Fixed
// length, little-endian; reading checks every offset, length, count and
// position, so bytes that are damaged, of another module or of another sound
// are refused, and nothing read back can make the renderer read or write
// outside its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/amiga_sound.h"
#include "replay/amiga_seek_index.h"

namespace tamzel {

// The length of every Amiga state's bytes.
size_t amigaStateSize();

// state's bytes into out; false, with nothing written, when out is shorter
// than amigaStateSize(). module and sound are those the state was rendered in.
bool writeAmigaState(const AmigaSnapshot& state, const Module& module, const AmigaSound& sound,
                     std::span<uint8_t> out);

// Bytes that writeAmigaState gave, back into state; false, with state
// unchanged, when they are not a state of this module in this sound. The
// sound must agree in model, LED filter, clock, rate and channel count (the
// separation and the sample format only shape what is written out, so they
// may differ). What the bytes do not carry (the output stage's coefficients,
// which follow from the sound) keeps state's own values: fill state from the
// renderer that is to go on (AmigaRenderer::takeState) first.
bool readAmigaState(std::span<const uint8_t> bytes, const Module& module, const AmigaSound& sound,
                    AmigaSnapshot& state);

} // namespace tamzel
