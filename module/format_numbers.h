// The numbers the format gives a meaning, named once: the 16 effect commands
// of a track row, and the control values and FX types of a synth
// instrument's units. Each holds the format's own value; the state that
// carries them (rows, instruments, voices) keeps them as the bytes they are.
#pragma once

#include <cstdint>

namespace tamzel {

// A row's effect nibble.
enum class Effect : uint8_t {
    Arpeggio = 0,            // note, +low nibble, +high nibble, per tick while the row lasts
    Volume = 1,              // the voice's volume
    Speed = 2,               // ticks per row
    Unused3 = 3,
    PeriodDown = 4,          // pitch up, once
    PeriodUp = 5,            // pitch down, once
    VibratoDepth = 6,        // ending slide and auto-arpeggio
    Jump = 7,                // to a step, after row 15
    AutoSlide = 8,           // a signed period delta per tick, ending vibrato and auto-arpeggio
    AutoArpeggio = 9,        // ending vibrato and slide
    TranspositionMask = 10,  // high nibble masks the note's, low nibble the instrument's
    SetFxType = 11,
    Unused12 = 12,
    FxToggle = 13,           // FX type ^ 1, then as 14
    AdsrRestart = 14,        // then as 15
    ArpeggioKeepingSlide = 15, // auto-arpeggio that keeps vibrato and slide
};

// A synth unit's control value (ADSR, LFO, EG, MOD): 0 off, 1 runs its table
// once and keeps the last value, any other value loops it.
enum class UnitControl : uint8_t {
    Off = 0,
    OneShot = 1,
    Loop = 2, // and every value above
};

// The FX unit's type, its control value: which way it moves the waveform.
// Any value above 5 is on and hands the waveform over unchanged.
enum class FxType : uint8_t {
    Off = 0,
    Smoothing = 1,          // every fxSpeed ticks
    TowardsInvertedBase = 2,
    TowardsBase = 3,
    TowardsNextTable = 4,   // the table after the base waveform's
    TowardsBaseToo = 5,     // as 3
};

} // namespace tamzel
