// Synth modulation on the worker thread: the five table units of one voice
// (ADSR volume, LFO pitch, EG and FX waveform shape, MOD last byte) for one
// tick, and the hand-over of the voice's waveform to its mixer channel.
#include "replay/sequencer.h"

#include "module/format_numbers.h"
#include "module/module.h"
#include "replay/tables.h"

namespace tamzel {

namespace {

// A table unit's countdown: true on the tick it runs out, which is when the unit steps.
bool countdownExpired(uint8_t& countdown)
{
    countdown = uint8_t(countdown - 1);
    return countdown == 0;
}

// Each pass averages a byte with its neighbours, left to right over bytes
// already smoothed; the two ends stay.
void smoothWaveform(Waveform& buffer)
{
    for (size_t k = 1; k + 1 < buffer.size(); ++k)
        buffer[k] = uint8_t((unsigned(buffer[k - 1]) + unsigned(buffer[k + 1])) >> 1);
}

// Moves every byte by fxSpeed towards its target. A byte that is not below its
// target moves down even when equal, and nothing stops at the target, so the
// buffer hovers around it and wraps past 0 or 255: the format's own sound.
void approachWaveform(Waveform& buffer, uint8_t fxSpeed, const Waveform& target)
{
    for (size_t k = 0; k < buffer.size(); ++k)
        buffer[k] = buffer[k] < target[k] ? uint8_t(buffer[k] + fxSpeed) : uint8_t(buffer[k] - fxSpeed);
}

// A unit runs for every control value but 0.
bool on(uint8_t control) { return UnitControl(control) != UnitControl::Off; }

// One step of a table unit's index: wraps to 0 at length, ending a one-shot.
void advanceUnitIndex(uint16_t& index, uint16_t length, uint8_t& control)
{
    index = uint16_t(index + 1);
    if (index == length) {
        index = 0;
        // A one-shot ends here; its last value stays in effect.
        if (UnitControl(control) == UnitControl::OneShot)
            control = uint8_t(UnitControl::Off);
    }
}

} // namespace

void Sequencer::modulateSynth(Channels& channels, int voice)
{
    VoiceState& v = voices_[size_t(voice)];
    Waveform& buffer = waveforms_[size_t(voice)];
    const int16_t channel = int16_t(voice);
    const int16_t instrument = v.instrument;
    bool changed = false;

    if (on(v.adsrControl) && countdownExpired(v.adsrCountdown)) {
        uint8_t table = 0, speed = 0;
        uint16_t length = 0;
        module_->adsrInfo(instrument, table, length, speed);
        v.adsrCountdown = speed;
        const uint8_t value = module_->synthTableByte(table, v.adsrIndex);
        // The voice's volume is the scale for every step and is left as it is.
        channels.setVolume(channel, int32_t((unsigned(value) * unsigned(v.volume)) >> 8));
        advanceUnitIndex(v.adsrIndex, length, v.adsrControl);
    }

    if (on(v.lfoControl) && countdownExpired(v.lfoCountdown)) {
        uint8_t table = 0, speed = 0, depth = 0;
        uint16_t length = 0;
        module_->lfoInfo(instrument, table, length, speed, depth);
        v.lfoCountdown = speed;
        const uint8_t value = module_->synthTableByte(table, v.lfoIndex);
        const int divisor = depth != 0 ? depth : 1;
        const int offset = (int(value) - 128) / divisor; // toward zero: 0 at depth 3 gives -42
        // On the channel only: every step starts again from the voice's period.
        const uint16_t sum = uint16_t(v.period + offset);
        channels.setPeriod(channel, sum);
        advanceUnitIndex(v.lfoIndex, length, v.lfoControl);
    }

    if (on(v.egControl) && countdownExpired(v.egCountdown)) {
        uint8_t table = 0, speed = 0;
        uint16_t length = 0;
        module_->egInfo(instrument, table, length, speed);
        v.egCountdown = speed;
        const uint8_t value = module_->synthTableByte(table, v.egIndex);
        uint16_t waveLength = 0;
        uint64_t waveform = 0;
        module_->waveformInfo(instrument, waveLength, waveform);
        // Rebuilt from the base each step: what FX and MOD made of the buffer is dropped.
        copyWaveformBytes(buffer, waveform);
        const size_t inverted = value >> 3;
        for (size_t k = 0; k < inverted; ++k)
            buffer[k] = uint8_t(255 - buffer[k]);
        changed = true;
        advanceUnitIndex(v.egIndex, length, v.egControl);
    }

    if (FxType(v.fxControl) != FxType::Off && countdownExpired(v.fxCountdown)) {
        v.fxCountdown = 1;
        changed = true;
        uint8_t waveTable = 0, fxSpeed = 0;
        module_->fxInfo(instrument, waveTable, fxSpeed);
        // Every target is read whole from the tables first, 128 past the image.
        const auto table = [&](uint8_t number) {
            Waveform t;
            copyWaveformBytes(t, module_->synthTables() + synthTableSize * number);
            return t;
        };
        switch (FxType(v.fxControl)) {
        case FxType::Smoothing: // every fxSpeed ticks
            smoothWaveform(buffer);
            v.fxCountdown = fxSpeed;
            break;
        case FxType::TowardsInvertedBase: {
            Waveform target = table(waveTable);
            for (uint8_t& x : target)
                x = uint8_t(255 - x);
            approachWaveform(buffer, fxSpeed, target);
            break;
        }
        case FxType::TowardsBase:
        case FxType::TowardsBaseToo:
            approachWaveform(buffer, fxSpeed, table(waveTable));
            break;
        case FxType::TowardsNextTable: // 255 + 1 is table 0
            approachWaveform(buffer, fxSpeed, table(uint8_t(waveTable + 1)));
            break;
        case FxType::Off: // not reached: the unit is on
        default:          // on, but the buffer is only handed over
            break;
        }
    }

    if (on(v.modControl) && countdownExpired(v.modCountdown)) {
        uint8_t table = 0, speed = 0;
        uint16_t length = 0;
        module_->modInfo(instrument, table, length, speed);
        v.modCountdown = speed;
        buffer[buffer.size() - 1] = module_->synthTableByte(table, v.modIndex);
        advanceUnitIndex(v.modIndex, length, v.modControl);
        channels.setWaveform(channel, buffer.data(), 0, uint16_t(buffer.size()));
        return; // handed over: once per call at most
    }

    if (changed)
        channels.setWaveform(channel, buffer.data(), 0, uint16_t(buffer.size()));
}

} // namespace tamzel
