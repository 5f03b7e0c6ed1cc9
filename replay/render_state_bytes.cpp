// Writing and reading a render's state field by field: one list of the
// fields serves both ways, so the two cannot drift apart.
#include "replay/render_state_bytes.h"

#include <bit>
#include <cstring>

#include "module/image_reader.h"
#include "module/module.h"

namespace tamzel {

namespace {

// Changes whenever the fields below change: bytes of another layout are refused.
constexpr uint32_t layoutTag = 0x31535A54; // "TZS1"
constexpr uint64_t noRun = UINT64_MAX;     // a channel that never started

// A channel with its pointers cleared: they travel as the image offset of
// its run and the number of the voice whose working waveform it reads.
struct ChannelRecord {
    uint64_t runOffset = noRun;
    int8_t waveformVoice = -1;
    MixerChannel channel;
};

struct Record {
    uint32_t tag = layoutTag;
    uint64_t imageSize = 0;
    uint64_t tick = 0;
    uint8_t hasRow = 0;
    uint32_t rowStep = 0;
    uint32_t rowPosition = 0;
    Sequencer::Counters counters;
    std::array<VoiceState, voiceCount> voices{};
    std::array<Waveform, voiceCount> waveforms{};
    std::array<ChannelRecord, voiceCount> channels{};
};

// A field added to these must be added below too.
static_assert(sizeof(VoiceState) == 30 && sizeof(Sequencer::Counters) == 20);

// Every field, in order, to io: R is Record or const Record.
template <class Io, class R>
constexpr void fields(Io& io, R& r)
{
    io(r.tag);
    io(r.imageSize);
    io(r.tick);
    io(r.hasRow);
    io(r.rowStep);
    io(r.rowPosition);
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
    for (auto& record : r.channels) {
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
}

struct Counter {
    size_t size = 0;
    template <class T>
    constexpr void operator()(const T&) { size += sizeof(T); }
};

// One out-of-line loop for every field: inlined, some three hundred fields
// would make this file the largest part of the WebAssembly build.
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
    void operator()(bool& value) { value = bytes(1) != 0; }
    void operator()(double& value) { value = std::bit_cast<double>(bytes(8)); }
};

// Where the module image starts: offsets are counted from there.
const uint8_t* imageStart(const Module& module) { return module.reader().pointerAt(0); }
uint64_t imageSize(const Module& module) { return module.reader().available(0); }

Record recordOf(const RenderState& s, const Module& module)
{
    Record r;
    r.imageSize = imageSize(module);
    r.tick = s.tick;
    if (s.lastRow) {
        r.hasRow = 1;
        r.rowStep = s.lastRow->step;
        r.rowPosition = s.lastRow->position;
    }
    r.counters = s.sequencer.counters();
    for (int v = 0; v < voiceCount; ++v) {
        r.voices[size_t(v)] = s.sequencer.voice(v);
        r.waveforms[size_t(v)] = s.sequencer.waveform(v);
    }
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const MixerChannel& from = s.channels.channels[c];
        ChannelRecord& to = r.channels[c];
        to.runOffset = from.data ? uint64_t(from.data - imageStart(module)) : noRun;
        to.waveformVoice = s.channels.waveformVoice[c];
        to.channel = from;
        to.channel.data = nullptr;
        to.channel.waveOverride = nullptr;
        if (!from.data)
            to.channel.dataAvailable = 0;
    }
    return r;
}

// Whether r can be played over module without reading outside its image or
// outside the tables the counters index.
bool playable(const Record& r, const Module& module)
{
    const uint64_t size = imageSize(module);
    const Sequencer::Counters& c = r.counters;
    if (r.tag != layoutTag || r.imageSize != size || r.hasRow > 1 || c.step < 0 || c.position < 0 ||
        c.position >= rowsPerTrack || c.arpeggioPhase < 0 || c.arpeggioPhase >= 3 || c.vibratoPhase < 0 ||
        c.vibratoPhase >= 8)
        return false;
    for (const ChannelRecord& record : r.channels) {
        const MixerChannel& ch = record.channel;
        if (record.runOffset == noRun ? ch.dataAvailable != 0
                                      : record.runOffset > size || ch.dataAvailable > size - record.runOffset)
            return false;
        if (record.waveformVoice < -1 || record.waveformVoice >= voiceCount)
            return false;
        // A working waveform is 32 bytes; a window reads no further into it.
        if (record.waveformVoice >= 0 && ch.waveOverrideLength > std::tuple_size_v<Waveform>)
            return false;
    }
    return true;
}

constexpr size_t stateSize = [] {
    Counter counter;
    const Record r;
    fields(counter, r);
    return counter.size;
}();

} // namespace

size_t renderStateSize() { return stateSize; }

bool writeRenderState(const RenderState& state, const Module& module, std::span<uint8_t> out)
{
    if (out.size() < renderStateSize())
        return false;
    const Record r = recordOf(state, module);
    Writer writer{out.data()};
    fields(writer, r);
    return true;
}

bool readRenderState(std::span<const uint8_t> bytes, const Module& module, RenderState& state)
{
    if (bytes.size() != renderStateSize())
        return false;
    Record r;
    Reader reader{bytes.data()};
    fields(reader, r);
    if (!playable(r, module))
        return false;
    state.tick = r.tick;
    state.lastRow.reset();
    if (r.hasRow)
        state.lastRow = TickReport{true, r.rowStep, r.rowPosition};
    state.sequencer.setCounters(r.counters);
    for (int v = 0; v < voiceCount; ++v) {
        state.sequencer.voice(v) = r.voices[size_t(v)];
        state.sequencer.waveform(v) = r.waveforms[size_t(v)];
    }
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const ChannelRecord& from = r.channels[c];
        MixerChannel& to = state.channels.channels[c];
        to = from.channel;
        to.data = from.runOffset == noRun ? nullptr : module.reader().pointerAt(from.runOffset);
        state.channels.waveformVoice[c] = from.waveformVoice;
    }
    return true;
}

} // namespace tamzel
