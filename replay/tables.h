// The pitch arithmetic shared by the sequencer and the synth: the period of
// every note, the period-to-rate conversion (audio/period_rate.h), and the
// vibrato curve. Pure functions and constant tables; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "audio/period_rate.h"

namespace tamzel {

// Note n (-35..48) has period entry 35 + n. Each octave halves the one above;
// in the last octave a half is rounded up (151 / 2 gives 76).
inline constexpr std::array<uint16_t, 84> periodTable = {
    6848, 6464, 6080, 5760, 5440, 5120, 4832, 4576, 4320, 4064, 3840, 3616, // notes -35..-24
    3424, 3232, 3040, 2880, 2720, 2560, 2416, 2288, 2160, 2032, 1920, 1808, // notes -23..-12
    1712, 1616, 1520, 1440, 1360, 1280, 1208, 1144, 1080, 1016, 960,  904,  // notes -11..0
    856,  808,  760,  720,  680,  640,  604,  572,  540,  508,  480,  452,  // notes 1..12
    428,  404,  380,  360,  340,  320,  302,  286,  270,  254,  240,  226,  // notes 13..24
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,  // notes 25..36
    107,  101,  95,   90,   85,   80,   76,   72,   68,   64,   60,   57,   // notes 37..48
};
inline constexpr int periodTableNoteOffset = 35;

static_assert(periodTable.size() == 84);
static_assert(periodTable[periodTableNoteOffset + 1] == 856);
static_assert(periodTable[periodTableNoteOffset + 13] == 428);
static_assert(periodTable[periodTableNoteOffset + 0] == 904);
static_assert(periodTable[periodTableNoteOffset + 48] == 57);
static_assert(periodTable[66] == 151 && periodTable[78] == 76);

// A note past either end of the table plays the nearest end's period: a
// transposition or an arpeggio offset can carry any note out of range.
constexpr uint16_t periodOfNote(int8_t note)
{
    const int index = std::clamp(periodTableNoteOffset + int(note), 0, int(periodTable.size()) - 1);
    return periodTable[size_t(index)];
}

static_assert(periodOfNote(13) == 428);
static_assert(periodOfNote(-128) == 6848 && periodOfNote(127) == 57);

// Period offsets by vibrato phase 0..7, divided by the voice's vibrato depth.
inline constexpr std::array<int16_t, 8> vibratoTable = {0, 64, 128, 64, 0, -64, -128, -64};

static_assert(vibratoTable.size() == 8);
static_assert(vibratoTable[2] == 128 && vibratoTable[6] == -128);

} // namespace tamzel
