// The pieces that the byte forms of a render's state (render_state_bytes for
// the 8-bit Mixer's, amiga_state_bytes for Paula's) are made of: a writer and
// a reader of little-endian fields, the header, the sequencer's fields, and a
// channel's run with its pointers turned into an image offset and the number
// of the voice whose working waveform it reads. Each piece lists its fields
// once, for both ways, so writing and reading cannot drift apart, and brings
// the checks that keep what is read back inside the module image and the
// tables the replay indexes. Used by those two files only.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>

#include "audio/mixer_channel.h"
#include "module/image_reader.h"
#include "module/module.h"
#include "replay/sequencer.h"

namespace tamzel::state_fields {

// Counts the bytes of the fields given to it.
struct Counter {
    size_t size = 0;
    template <class T>
    constexpr void operator()(const T&) { size += sizeof(T); }
};

// One out-of-line loop for every field: inlined, the several hundred fields
// would make these files the largest part of the WebAssembly build.
struct Writer {
    uint8_t* at;
    [[gnu::noinline]] void bytes(uint64_t value, size_t count)
    {
        for (size_t k = 0; k < count; ++k)
            *at++ = uint8_t(value >> (8 * k));
    }
    template <class T>
    void operator()(const T& value) { bytes(uint64_t(std::make_unsigned_t<T>(value)), sizeof(T)); }
    void operator()(const bool& value) { bytes(value ? 1 : 0, 1); }
    void operator()(const float& value) { bytes(std::bit_cast<uint32_t>(value), 4); }
    void operator()(const double& value) { bytes(std::bit_cast<uint64_t>(value), 8); }
};

struct Reader {
    const uint8_t* at;
    [[gnu::noinline]] uint64_t bytes(size_t count)
    {
        uint64_t value = 0;
        for (size_t k = 0; k < count; ++k)
            value |= uint64_t(*at++) << (8 * k);
        return value;
    }
    template <class T>
    void operator()(T& value) { value = T(std::make_unsigned_t<T>(bytes(sizeof(T)))); }
    // A bool byte other than 0 or 1 reads as true: no value outside the type.
    void operator()(bool& value) { value = bytes(1) != 0; }
    void operator()(float& value) { value = std::bit_cast<float>(uint32_t(bytes(4))); }
    void operator()(double& value) { value = std::bit_cast<double>(bytes(8)); }
};

// Where the module image starts: offsets are counted from there.
inline const uint8_t* imageStart(const Module& module) { return module.reader().pointerAt(0); }
inline uint64_t imageSize(const Module& module) { return module.reader().available(0); }

// Which form, of which module, at which tick, after which row.
struct Header {
    uint32_t tag = 0; // the form and its layout: bytes of another are refused
    uint64_t imageSize = 0;
    uint64_t tick = 0;
    uint8_t hasRow = 0;
    uint32_t rowStep = 0;
    uint32_t rowPosition = 0;

    Header() = default;
    Header(uint32_t layout, const Module& module, uint64_t at, const std::optional<TickReport>& row)
        : tag(layout), imageSize(state_fields::imageSize(module)), tick(at), hasRow(row ? 1 : 0),
          rowStep(row ? row->step : 0), rowPosition(row ? row->position : 0)
    {
    }
    bool fits(uint32_t layout, const Module& module) const
    {
        return tag == layout && imageSize == state_fields::imageSize(module) && hasRow <= 1;
    }
    std::optional<TickReport> row() const
    {
        return hasRow ? std::optional<TickReport>(TickReport{true, rowStep, rowPosition}) : std::nullopt;
    }
};

template <class Io, class H>
constexpr void headerFields(Io& io, H& h)
{
    io(h.tag);
    io(h.imageSize);
    io(h.tick);
    io(h.hasRow);
    io(h.rowStep);
    io(h.rowPosition);
}

// The sequencer: its counters, voices and working waveforms.
struct SequencerRecord {
    Sequencer::Counters counters;
    std::array<VoiceState, voiceCount> voices{};
    std::array<Waveform, voiceCount> waveforms{};

    SequencerRecord() = default;
    explicit SequencerRecord(const Sequencer& s) : counters(s.counters())
    {
        for (int v = 0; v < voiceCount; ++v) {
            voices[size_t(v)] = s.voice(v);
            waveforms[size_t(v)] = s.waveform(v);
        }
    }
    void put(Sequencer& s) const
    {
        s.setCounters(counters);
        for (int v = 0; v < voiceCount; ++v) {
            s.voice(v) = voices[size_t(v)];
            s.waveform(v) = waveforms[size_t(v)];
        }
    }
    // The counters inside the tables and the track they index.
    bool playable() const
    {
        const Sequencer::Counters& c = counters;
        return c.step >= 0 && c.position >= 0 && c.position < rowsPerTrack && c.arpeggioPhase >= 0 &&
               c.arpeggioPhase < 3 && c.vibratoPhase >= 0 && c.vibratoPhase < 8;
    }
};

// A field added to these must be added below too.
static_assert(sizeof(VoiceState) == 30 && sizeof(Sequencer::Counters) == 20);

template <class Io, class R>
constexpr void sequencerFields(Io& io, R& r)
{
    auto& c = r.counters;
    io(c.step);
    io(c.position);
    io(c.jumpStep);
    io(c.speed);
    io(c.tickCounter);
    io(c.arpeggioPhase);
    io(c.vibratoPhase);
    for (auto& v : r.voices) {
        io(v.note);
        io(v.instrument);
        io(v.period);
        io(v.effect);
        io(v.effectParam);
        io(v.autoSlide);
        io(v.autoArpeggio);
        io(v.vibratoDepth);
        io(v.volume);
        io(v.adsrIndex);
        io(v.egIndex);
        io(v.modIndex);
        io(v.lfoIndex);
        io(v.adsrCountdown);
        io(v.egCountdown);
        io(v.modCountdown);
        io(v.lfoCountdown);
        io(v.fxCountdown);
        io(v.adsrControl);
        io(v.lfoControl);
        io(v.egControl);
        io(v.modControl);
        io(v.fxControl);
        io(v.restart);
        io(v.newNote);
    }
    for (auto& w : r.waveforms)
        for (auto& b : w)
            io(b);
}

inline constexpr uint64_t noRun = UINT64_MAX; // a channel that never started

// A channel with its pointers cleared: they travel as the image offset of its
// run and the number of the voice whose working waveform it reads (-1: none).
// Its side stays with the renderer that reads the bytes.
struct ChannelRecord {
    uint64_t runOffset = noRun;
    int8_t waveformVoice = -1;
    MixerChannel channel;

    ChannelRecord() = default;
    ChannelRecord(const MixerChannel& from, int8_t voice, const Module& module)
        : runOffset(from.data ? uint64_t(from.data - imageStart(module)) : noRun), waveformVoice(voice), channel(from)
    {
        channel.data = nullptr;
        channel.waveOverride = nullptr;
        if (!from.data)
            channel.dataAvailable = 0;
    }
    // The channel, its run pointed into module's image; the working waveform
    // is pointed again by whoever owns the sequencer it is put into.
    MixerChannel put(const Module& module, bool side) const
    {
        MixerChannel to = channel;
        to.data = runOffset == noRun ? nullptr : module.reader().pointerAt(runOffset);
        to.leftSide = side;
        return to;
    }
    // Reads nothing outside the image of `size` bytes or a working waveform.
    bool playable(uint64_t size) const
    {
        const MixerChannel& ch = channel;
        if (runOffset == noRun ? ch.dataAvailable != 0 : runOffset > size || ch.dataAvailable > size - runOffset)
            return false;
        if (waveformVoice < -1 || waveformVoice >= voiceCount)
            return false;
        // A working waveform is 32 bytes; a window reads no further into it.
        if (waveformVoice >= 0 && ch.waveOverrideLength > std::tuple_size_v<Waveform>)
            return false;
        return std::isfinite(ch.accumulator) && std::isfinite(ch.stepLength);
    }
};

template <class Io, class R>
constexpr void channelFields(Io& io, R& record)
{
    io(record.runOffset);
    io(record.waveformVoice);
    auto& ch = record.channel;
    io(ch.dataAvailable);
    io(ch.waveOverrideStart);
    io(ch.waveOverrideLength);
    io(ch.length);
    io(ch.loopStart);
    io(ch.loopLength);
    io(ch.volume);
    io(ch.readPos);
    io(ch.active);
    io(ch.accumulator);
    io(ch.stepLength);
}

} // namespace tamzel::state_fields
