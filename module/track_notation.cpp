// Tracker notation of a track row.
#include "module/track_notation.h"

namespace tamzel {

namespace {

constexpr std::array<const char*, 12> names = {"C-", "C#", "D-", "D#", "E-", "F-",
                                               "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr char hexDigits[] = "0123456789ABCDEF";

} // namespace

std::array<char, 3> noteName(int8_t note)
{
    if (note == 0)
        return {'-', '-', '-'};
    // Counted from "C-0" (note -11), so that division rounds the right way for
    // every note: -128 is 117 semitones below C-0, 127 is 138 above.
    const int fromC0 = int(note) + 11 + 12 * 10;
    const int octave = fromC0 / 12 - 10; // -10..11
    const char* name = names[size_t(fromC0 % 12)];
    const int digit = octave < 0 ? -octave : octave;
    const auto letter = char(octave < 0 ? name[0] - 'A' + 'a' : name[0]);
    return {letter, name[1], hexDigits[digit]};
}

std::string rowNotation(const TrackRow& row)
{
    const std::array<char, 3> note = noteName(int8_t(row.note));
    return {note[0],
            note[1],
            note[2],
            ' ',
            hexDigits[row.instrument()],
            ' ',
            hexDigits[row.effect()],
            hexDigits[row.param >> 4],
            hexDigits[row.param & 0x0F]};
}

} // namespace tamzel
