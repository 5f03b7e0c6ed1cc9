// The sequencer's tick: a row every `speed` ticks and the walk through the
// sequence, the per-tick vibrato, arpeggio and slide, row decoding with the
// sixteen effect commands, and the note trigger. Whoever drives the value.
#include "replay/sequencer.h"

#include <cstring>

#include "module/image_reader.h"
#include "module/format_numbers.h"
#include "module/module.h"
#include "replay/tables.h"

namespace tamzel {

Sequencer::Sequencer(const Module& module) : module_(&module)
{
    // Silence until a synth note fills a buffer: the viewer draws all four from the first tick.
    for (Waveform& w : waveforms_)
        w.fill(silence);
}

TickReport Sequencer::tick(Channels& channels)
{
    tickEffects(channels);
    tickCounter_ = int16_t(tickCounter_ + 1);
    if (tickCounter_ < speed_)
        return {};
    // What the shell is shown: the step and row about to be read.
    const TickReport report{true, uint32_t(step_.load()), uint32_t(position_)};
    decodeRow(channels);
    triggerNotes(channels);
    position_ = position_ + 1;
    tickCounter_ = 0;
    if (position_ == rowsPerTrack) {
        position_ = 0;
        int32_t next;
        if (jumpStep_ != -1) {
            next = jumpStep_;
            jumpStep_ = -1;
        } else {
            next = step_.load() + 1;
        }
        // At or beyond the end, not only at it: a jump may name a step past the sequence.
        if (next >= int32_t(module_->length()))
            next = 0;
        step_.store(next);
    }
    return report;
}

void Sequencer::stepForward()
{
    int32_t s = step_.load();
    s = s + 1;
    if (s >= int32_t(module_->length()))
        s = 0;
    step_.store(s);
}

void Sequencer::stepBack()
{
    int32_t s = step_.load();
    s = s - 1;
    if (s < 0)
        s = int32_t(module_->length()) - 1;
    step_.store(s);
}

void Sequencer::tickEffects(Channels& channels)
{
    arpeggioPhase_ = int16_t(arpeggioPhase_ + 1);
    if (arpeggioPhase_ == 3)
        arpeggioPhase_ = 0;
    vibratoPhase_ = int16_t((vibratoPhase_ + 1) % 8);
    for (int voice = 0; voice < voiceCount; ++voice) {
        const VoiceState& v = voices_[size_t(voice)];
        if (module_->isSynth(v.instrument))
            modulateSynth(channels, voice);
        if (v.vibratoDepth != 0)
            applyVibrato(channels, voice);
        // Each of these sets the channel's period; the last one to run wins.
        if (v.autoArpeggio != 0)
            applyArpeggio(channels, voice, v.autoArpeggio);
        else if (Effect(v.effect) == Effect::Arpeggio && v.effectParam != 0)
            applyArpeggio(channels, voice, v.effectParam);
        if (v.autoSlide != 0)
            applySlide(channels, voice, v.autoSlide);
    }
}

void Sequencer::applyArpeggio(Channels& channels, int voice, uint8_t offsets)
{
    VoiceState& v = voices_[size_t(voice)];
    uint8_t offset = 0;
    if (arpeggioPhase_ == 1)
        offset = offsets & 0x0F;
    else if (arpeggioPhase_ == 2)
        offset = offsets >> 4;
    // From the note, not the current period: the arpeggio replaces any slide.
    const int8_t n = int8_t(uint8_t(v.note + offset));
    v.period = periodOfNote(n);
    channels.setPeriod(int16_t(voice), v.period);
}

void Sequencer::applySlide(Channels& channels, int voice, int8_t delta)
{
    VoiceState& v = voices_[size_t(voice)];
    v.period = uint16_t(v.period + delta);
    channels.setPeriod(int16_t(voice), v.period);
}

void Sequencer::applyVibrato(Channels& channels, int voice)
{
    const VoiceState& v = voices_[size_t(voice)];
    if (v.note == 0)
        return;
    // Truncates toward zero: depth 3 gives 42 and -42, never -43.
    const int16_t offset = int16_t(vibratoTable[size_t(vibratoPhase_)] / int(v.vibratoDepth));
    // The offset acts on the channel only; the voice's period stays where it is.
    const uint16_t p = uint16_t(v.period + offset);
    channels.setPeriod(int16_t(voice), p);
}

void Sequencer::decodeRow(Channels& channels)
{
    // One reading of step for the whole row, so that a "+" or "-" pressed
    // meanwhile cannot give the four voices rows of different steps.
    const int32_t step = step_.load();
    const bool inSequence = step >= 0 && step < int32_t(module_->length());
    for (int voice = 0; voice < voiceCount; ++voice) {
        VoiceState& v = voices_[size_t(voice)];
        const int16_t channel = int16_t(voice);

        // A step outside the sequence names no entry: it reads as track 0, untransposed.
        const SequenceEntry entry = inSequence ? module_->sequenceEntry(uint16_t(step), uint16_t(voice)) : SequenceEntry{};
        const TrackRow row = module_->trackRow(entry.track, uint16_t(position_));
        uint8_t note = row.note;
        uint8_t instr = row.instrument();
        const Effect effect = Effect(row.effect());
        const uint8_t param = row.param;

        // The mask: high nibble the note's transposition, low nibble the instrument's.
        const bool masks = effect == Effect::TranspositionMask;
        if (entry.noteTranspose != 0 && note != 0 && !(masks && (param >> 4) != 0))
            note = uint8_t(note + entry.noteTranspose);
        if (entry.soundTranspose != 0 && instr != 0 && !(masks && (param & 0x0F) != 0))
            instr = uint8_t(instr + entry.soundTranspose);

        const int8_t n = int8_t(note);
        const uint16_t period = n != 0 ? periodOfNote(n) : 0;

        v.restart = 0;
        if (n != 0) {
            if (instr == 0)
                instr = v.instrument; // already transposed when its own note was read
            v.autoSlide = 0;
            v.autoArpeggio = 0;
            v.vibratoDepth = 0;
            // Effects 13 to 15 glide the playing sound to the new note instead.
            if (effect != Effect::FxToggle && effect != Effect::AdsrRestart && effect != Effect::ArpeggioKeepingSlide) {
                v.restart = 1;
                channels.stopChannel(channel);
                v.modIndex = 0;
                v.adsrIndex = 0;
                v.lfoIndex = 0;
                v.egIndex = 0;
                v.adsrCountdown = 1;
            }
        }
        v.newNote = 0;
        if (n != 0) {
            v.newNote = 1;
            v.note = n;
            v.period = period;
            v.instrument = instr;
            v.volume = module_->instrumentVolume(instr);
        }
        v.effect = uint8_t(effect);
        v.effectParam = param;

        switch (effect) {
        case Effect::Arpeggio: // applied per tick while this row lasts
            break;
        case Effect::Volume:
            v.volume = param;
            channels.setVolume(channel, param);
            break;
        case Effect::Speed:
            speed_ = param;
            break;
        case Effect::Unused3:
            break;
        case Effect::PeriodDown: // pitch up, once
            v.period = uint16_t(v.period - param);
            channels.setPeriod(channel, v.period);
            break;
        case Effect::PeriodUp: // pitch down, once
            v.period = uint16_t(v.period + param);
            channels.setPeriod(channel, v.period);
            break;
        case Effect::VibratoDepth:
            v.vibratoDepth = param;
            v.autoSlide = 0;
            v.autoArpeggio = 0;
            break;
        case Effect::Jump: // to the step after row 15
            jumpStep_ = param;
            break;
        case Effect::AutoSlide: // by a signed delta per tick
            v.autoSlide = int8_t(param);
            v.autoArpeggio = 0;
            v.vibratoDepth = 0;
            break;
        case Effect::AutoArpeggio: // ending vibrato and slide
            v.vibratoDepth = 0;
            v.autoSlide = 0;
            v.autoArpeggio = param;
            break;
        case Effect::TranspositionMask: // handled above
            break;
        case Effect::SetFxType:
            v.fxControl = param;
            break;
        case Effect::Unused12:
            break;
        case Effect::FxToggle: // then as ADSR restart
            v.fxControl = uint8_t(v.fxControl ^ 1);
            [[fallthrough]];
        case Effect::AdsrRestart: // then as the arpeggio that keeps the slide
            v.adsrIndex = 0;
            v.adsrCountdown = 1;
            if (UnitControl(v.adsrControl) == UnitControl::Off)
                v.adsrControl = uint8_t(UnitControl::OneShot);
            [[fallthrough]];
        case Effect::ArpeggioKeepingSlide: // auto-arpeggio, keeping vibrato and slide
            v.autoArpeggio = param;
            break;
        }
    }
}

void Sequencer::triggerNotes(Channels& channels)
{
    for (int voice = 0; voice < voiceCount; ++voice) {
        VoiceState& v = voices_[size_t(voice)];
        const int16_t channel = int16_t(voice);
        if (v.restart) {
            uint8_t startVolume = v.volume;
            if (module_->isSynth(v.instrument)) {
                uint16_t waveLength = 0;
                uint64_t waveform = 0;
                module_->waveformInfo(v.instrument, waveLength, waveform);
                // The working copy is always 32 bytes, whatever the waveform's length.
                copyWaveformBytes(waveforms_[size_t(voice)], waveform);
                uint8_t egDelay = 0, lfoDelay = 0, fxDelay = 0, modDelay = 0;
                module_->delayInfo(v.instrument, egDelay, lfoDelay, fxDelay, modDelay);
                module_->controlInfo(v.instrument, v.adsrControl, v.lfoControl, v.egControl, v.fxControl,
                                     v.modControl);
                // A delay of 255 wraps to a countdown of 0, which runs out after 256 ticks.
                v.egCountdown = uint8_t(egDelay + 1);
                v.modCountdown = uint8_t(modDelay + 1);
                v.lfoCountdown = uint8_t(lfoDelay + 1);
                v.fxCountdown = uint8_t(fxDelay + 1);
                uint8_t adsrTable = 0, adsrSpeed = 0;
                uint16_t adsrLength = 0;
                module_->adsrInfo(v.instrument, adsrTable, adsrLength, adsrSpeed);
                v.adsrCountdown = adsrSpeed;
                if (UnitControl(v.adsrControl) != UnitControl::Off) {
                    const uint8_t first = module_->synthTableByte(adsrTable, 0);
                    startVolume = uint8_t((unsigned(first) * unsigned(v.volume)) >> 8);
                }
            }
            channels.startChannel(channel, v.instrument, v.period, startVolume);
        }
        if (v.period != 0 && v.newNote) {
            channels.setPeriod(channel, v.period);
            v.newNote = 0;
        }
    }
}

void Sequencer::copyWaveformBytes(Waveform& buffer, uint64_t waveform) const
{
    const ImageReader& image = module_->reader();
    if (image.available(waveform) >= buffer.size()) {
        std::memcpy(buffer.data(), image.data() + waveform, buffer.size());
        return;
    }
    for (size_t k = 0; k < buffer.size(); ++k)
        buffer[k] = image.byteAt(waveform + k, silence);
}

} // namespace tamzel
