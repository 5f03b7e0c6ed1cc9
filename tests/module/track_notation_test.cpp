// Tracker notation of track rows: note names against the period table's
// octaves, down past note 1 and up past the table's top, and the hex fields.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "module/track_notation.h"
#include "replay/tables.h"

namespace tamzel {
namespace {

std::string nameOf(int8_t note)
{
    const std::array<char, 3> n = noteName(note);
    return {n.begin(), n.end()};
}

TEST(TrackNotation, NotesAreNamedByTheOctavesOfThePeriodTable)
{
    struct Case {
        int note;
        const char* name;
    };
    const Case cases[] = {
        {0, "---"},   {1, "C-1"},   {2, "C#1"},    {12, "B-1"},  {13, "C-2"},   {25, "C-3"},
        {37, "C-4"},  {48, "B-4"},  {-1, "A#0"},   {-10, "C#0"}, {-11, "C-0"},  {-12, "b-1"},
        {-23, "c-1"}, {-24, "b-2"}, {-34, "c#2"},  {-35, "c-2"}, {-36, "b-3"},  {49, "C-5"},
        {109, "C-A"}, {121, "C-B"}, {127, "F#B"},  {-128, "d#A"}, {-119, "c-9"}, {-120, "b-A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(int8_t(c.note)), c.name) << c.note;
}

// The semitones above "C-1" a name stands for, read back by the rule the
// names are written with: lower case below octave 0, "A" and "B" for 10, 11.
int semitonesAboveC1(const std::string& name)
{
    static const std::string classes = "C-C#D-D#E-F-F#G-G#A-A#B-";
    const bool below = std::islower(uint8_t(name[0])) != 0;
    const std::string pitch{char(std::toupper(uint8_t(name[0]))), name[1]};
    const int pitchClass = int(classes.find(pitch)) / 2;
    const int digit = name[2] >= 'A' ? name[2] - 'A' + 10 : name[2] - '0';
    return 12 * ((below ? -digit : digit) - 1) + pitchClass;
}

TEST(TrackNotation, EverySignedNoteIsTheSemitoneNMinus1AboveC1)
{
    for (int note = -128; note <= 127; ++note) {
        if (note == 0)
            continue;
        const std::string name = nameOf(int8_t(note));
        EXPECT_EQ(semitonesAboveC1(name), note - 1) << note << " " << name;
        // An octave of the period table begins at each C.
        if (note >= -35 && note <= 48) {
            EXPECT_EQ(name[1] == '-' && std::toupper(uint8_t(name[0])) == 'C',
                      (periodTableNoteOffset + note) % 12 == 0)
                << note << " " << name;
        }
    }
}

TEST(TrackNotation, RowsShowInstrumentEffectAndParameterInHex)
{
    struct Case {
        TrackRow row;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0x00, 0x00}, "--- 0 000"},
        {{13, 0x10, 0x00}, "C-2 1 000"},
        {{0, 0x0F, 0x0A}, "--- 0 F0A"},
        {{uint8_t(-12), 0xFC, 0xFF}, "b-1 F CFF"},
        {{48, 0xA7, 0x3B}, "B-4 A 73B"},
        {{0, 0x50, 0x00}, "--- 5 000"}, // an instrument without a note is stored, though not played
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowNotation(c.row), c.text);
}

} // namespace
} // namespace tamzel
