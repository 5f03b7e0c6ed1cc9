// The web player's exports for its tracks panel: a step's four tracks in
// tracker notation, read from the module as the engine reads it, and the
// voices' peaks in the tick a renderer rendered last, for the meters. The
// notation comes from the same code as tamzel-cli info --song, so the page
// writes no note names of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "lib/handles.h"
#include "module/module.h"
#include "module/track_notation.h"
#include "tamzel/tamzel.h"

using namespace tamzel;

extern "C" {

// The step's four tracks into out: for each voice its track number (two
// bytes, little-endian) and its sound and note transpositions (signed bytes),
// then for each of the 16 rows the four voices' cells, nine characters each
// ("C-2 1 F0A"). The bytes written (592), 0 when out is shorter or the module
// is none. A step past the sequence reads as the engine reads it.
size_t tamzel_web_step_rows(const tamzel_module* module, uint32_t step, uint8_t* out, size_t size);
// The four voices' peaks (0..128, what each adds to the sound) in the tick the
// renderer rendered last, into out[0..3]; zeros for an Amiga model's renderer.
void tamzel_web_voice_peaks(const tamzel_renderer* renderer, uint8_t* out);

} // extern "C"

namespace {

constexpr size_t cellChars = 9;
constexpr size_t headerBytes = 4 * voiceCount;
constexpr size_t stepRowsBytes = headerBytes + rowsPerTrack * voiceCount * cellChars;
static_assert(stepRowsBytes == 592);

} // namespace

size_t tamzel_web_step_rows(const tamzel_module* module, uint32_t step, uint8_t* out, size_t size)
{
    if (!module || !out || size < stepRowsBytes)
        return 0;
    const Module& m = module->module();
    const auto s = uint16_t(step > 0xFFFF ? 0xFFFF : step);
    for (uint16_t v = 0; v < voiceCount; ++v) {
        const SequenceEntry e = m.sequenceEntry(s, v);
        out[4 * v] = uint8_t(e.track & 0xFF);
        out[4 * v + 1] = uint8_t(e.track >> 8);
        out[4 * v + 2] = e.soundTranspose;
        out[4 * v + 3] = e.noteTranspose;
    }
    uint8_t* cells = out + headerBytes;
    for (uint16_t r = 0; r < rowsPerTrack; ++r)
        for (uint16_t v = 0; v < voiceCount; ++v) {
            const std::string cell = rowNotation(m.trackRow(m.trackNumber(s, v), r));
            std::memcpy(cells + (size_t(r) * voiceCount + v) * cellChars, cell.data(), cellChars);
        }
    return stepRowsBytes;
}

void tamzel_web_voice_peaks(const tamzel_renderer* renderer, uint8_t* out)
{
    if (!out)
        return;
    std::memset(out, 0, voiceCount);
    if (!renderer || !renderer->head)
        return;
    std::memcpy(out, renderer->head->renderer.framePeaks().data(), voiceCount);
}
