// The Tracks window's texts, from the Module's bounded readers.
#include "app/tracks_text.h"

#include <algorithm>

#include "module/track_notation.h"

namespace tamzel {

namespace {

// Turns a step, voice and row into display strings by way of the Module's readers. The step is
// held at 0xFFFF before it is narrowed, as 0x10000 would otherwise wrap to step 0.
uint16_t stepIndex(uint32_t step) { return uint16_t(std::min<uint32_t>(step, 0xFFFF)); }

// Reads the byte as two's complement: 0xFE gives "-2", 0 gives "+0". Negating as int keeps -128
// right.
QString signedNumber(uint8_t value)
{
    const int v = int8_t(value);
    return (v < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(v < 0 ? -v : v);
}

} // namespace

QString trackTitle(const Module& module, uint32_t step, int voice)
{
    return QStringLiteral("Track %1").arg(module.trackNumber(stepIndex(step), uint16_t(voice)));
}

QString trackTranspositions(const Module& module, uint32_t step, int voice)
{
    const SequenceEntry e = module.sequenceEntry(stepIndex(step), uint16_t(voice));
    return signedNumber(e.soundTranspose) + QStringLiteral(" / ") + signedNumber(e.noteTranspose);
}

QString trackCell(const Module& module, uint32_t step, int voice, int row)
{
    // Tested before the cast, which would turn row -1 into 65535.
    if (row < 0 || row >= rowsPerTrack)
        return {};
    const uint16_t track = module.trackNumber(stepIndex(step), uint16_t(voice));
    return QString::fromStdString(rowNotation(module.trackRow(track, uint16_t(row))));
}

} // namespace tamzel
