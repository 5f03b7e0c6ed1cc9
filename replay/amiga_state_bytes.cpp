// Writing and reading an Amiga render's state field by field, and the checks
// that make a state read back safe to play: Paula's fetch loop indexes the
// step buses by a voice's next fetch, and steps by the voice's interval, so
// those are checked as strictly as the runs' offsets.
#include "replay/amiga_state_bytes.h"

#include <algorithm>
#include <cmath>

#include "module/module.h"
#include "replay/state_fields.h"

namespace tamzel {

namespace {

using namespace state_fields;

// Changes whenever the fields below change: bytes of another layout are refused.
constexpr uint32_t layoutTag = 0x31415A54; // "TZA1"

// A field added to these must travel below too; the state tests compare a
// loaded renderer's samples with a straight render's, and fail on a field
// left behind.
static_assert(sizeof(PaulaVoice) - sizeof(MixerChannel) == 56, "PaulaVoice changed: carry its new fields");
static_assert(sizeof(SectionMemory) == 3 * sizeof(SideLanes), "SectionMemory changed: carry its new fields");
static_assert(sizeof(StepBus) == sizeof(int32_t) + StepBus::span * (sizeof(int32_t) + sizeof(float)),
              "StepBus changed: carry its new fields");

// What a state depends on besides the module: the filters' memories differ
// by model and LED filter, the fetch timing by clock and rate, the filters'
// second lane by the channel count.
struct SoundRecord {
    uint8_t model = 0;
    uint8_t led = 0;
    uint8_t clock = 0;
    uint8_t stereo = 0;
    uint32_t rate = 0;

    SoundRecord() = default;
    explicit SoundRecord(const AmigaSound& s)
        : model(uint8_t(s.model)), led(s.led ? 1 : 0), clock(uint8_t(s.clock)), stereo(s.stereo ? 1 : 0), rate(s.rate)
    {
    }
    bool operator==(const SoundRecord&) const = default;
};

// A section's memory, lane by lane: x1, y1 and y2 of the left, then of the right.
using SectionRecord = std::array<double, 6>;

struct Record {
    Header header;
    SoundRecord sound;
    SequencerRecord sequencer;
    std::array<ChannelRecord, voiceCount> runs{};
    std::array<PaulaVoice, voiceCount> voices{}; // their runs travel in runs
    std::array<StepBus, 2> buses{};
    std::array<SectionRecord, 3> stage{};
    uint32_t heard = 0;
};

template <class Io, class R>
void fields(Io& io, R& r)
{
    headerFields(io, r.header);
    io(r.sound.model);
    io(r.sound.led);
    io(r.sound.clock);
    io(r.sound.stereo);
    io(r.sound.rate);
    sequencerFields(io, r.sequencer);
    for (size_t c = 0; c < r.voices.size(); ++c) {
        channelFields(io, r.runs[c]);
        auto& v = r.voices[c];
        io(v.period);
        io(v.volume);
        io(v.held);
        io(v.level);
        io(v.waiting);
        io(v.fetchSample);
        io(v.fetchFraction);
        io(v.intervalSamples);
        io(v.intervalFraction);
        io(v.intervalPeriod);
    }
    for (auto& bus : r.buses) {
        io(bus.level);
        for (auto& change : bus.levelChange)
            io(change);
        for (auto& residual : bus.residual)
            io(residual);
    }
    for (auto& section : r.stage)
        for (auto& value : section)
            io(value);
    io(r.heard);
}

SectionRecord sectionRecord(const SectionMemory& m)
{
    return {m.x1[0], m.y1[0], m.y2[0], m.x1[1], m.y1[1], m.y2[1]};
}

SectionMemory sectionMemory(const SectionRecord& r)
{
    SectionMemory m;
    m.x1 = SideLanes{r[0], r[3]};
    m.y1 = SideLanes{r[1], r[4]};
    m.y2 = SideLanes{r[2], r[5]};
    return m;
}

Record recordOf(const AmigaSnapshot& s, const Module& module, const AmigaSound& sound)
{
    Record r;
    r.header = Header(layoutTag, module, s.tick, s.lastRow);
    r.sound = SoundRecord(sound);
    r.sequencer = SequencerRecord(s.sequencer);
    for (size_t c = 0; c < r.voices.size(); ++c) {
        r.runs[c] = ChannelRecord(s.paula.voices[c].run, s.waveformVoice[c], module);
        r.voices[c] = s.paula.voices[c];
        r.voices[c].run = MixerChannel{};
    }
    r.buses = s.paula.buses;
    const auto memories = s.paula.stage.memories();
    for (size_t k = 0; k < r.stage.size(); ++k)
        r.stage[k] = sectionRecord(*memories[k]);
    r.heard = s.paula.heard;
    return r;
}

// A tick whose frame count still fits the arithmetic at the highest rate:
// some forty thousand years of song.
constexpr uint64_t tickLimit = uint64_t(1) << 46;
static_assert(tickLimit * maxAmigaRate / maxAmigaRate == tickLimit);

// The most a voice puts on its bus: a byte of -128 at volume 64.
constexpr int32_t maxVoiceLevel = 128 * 64;

// Bounds far above anything a render reaches (a bus's residuals stay within
// a few of its largest steps, the filters within a few times full scale)
// that keep every sample a damaged state can give inside the arithmetic of
// the conversion to integers. A NaN is outside them too.
constexpr float maxResidual = float(1 << 24);
constexpr double maxFilterMemory = double(1 << 20);

// Whether a voice's timing can be played: Paula's fetch loop writes a step at
// the next fetch's sample into the bus (so it must lie inside the block) and
// moves on by the interval (so the interval must be the period's, never
// zero, or the loop would not end).
bool timingPlayable(const PaulaVoice& v, int64_t clock, uint32_t rate)
{
    if (v.intervalPeriod != 0) {
        const int64_t units = int64_t(std::max(v.intervalPeriod, minPaulaPeriod)) * int64_t(rate);
        if (v.intervalSamples < 0 || v.intervalFraction < 0 || v.intervalFraction >= clock ||
            int64_t(v.intervalSamples) * clock + v.intervalFraction != units)
            return false;
    }
    if (v.waiting)
        return true;
    return v.intervalPeriod != 0 && v.fetchSample >= 0 && v.fetchSample <= v.intervalSamples + 1 &&
           v.fetchFraction >= 0 && v.fetchFraction < clock;
}

bool voicePlayable(const PaulaVoice& v, int64_t clock, uint32_t rate)
{
    return v.volume >= 0 && v.volume <= 64 && v.held >= -128 && v.held <= 127 && v.level >= -maxVoiceLevel &&
           v.level <= maxVoiceLevel && timingPlayable(v, clock, rate);
}

// A bus's ideal level, at every sample its pending changes reach, is what two
// voices can put on it, and once they are all taken it is the level its
// voices stand at: every change of a voice's level is one step on its bus.
bool busPlayable(const StepBus& bus, int32_t voicesLevel)
{
    int64_t level = bus.level;
    if (std::abs(level) > 2 * maxVoiceLevel)
        return false;
    for (const int32_t change : bus.levelChange) {
        level += change;
        if (std::abs(level) > 2 * maxVoiceLevel)
            return false;
    }
    return level == voicesLevel && std::all_of(bus.residual.begin(), bus.residual.end(),
                                               [](float x) { return std::abs(x) <= maxResidual; });
}

bool playable(const Record& r, const Module& module, const AmigaSound& sound)
{
    if (!r.header.fits(layoutTag, module) || r.header.tick >= tickLimit || !(r.sound == SoundRecord(sound)) ||
        !r.sequencer.playable() || r.heard > 0x0F)
        return false;
    const auto clock = int64_t(clockHz(sound.clock));
    std::array<int32_t, 2> busLevels{};
    for (size_t c = 0; c < r.voices.size(); ++c) {
        if (!r.runs[c].playable(imageSize(module)) || !voicePlayable(r.voices[c], clock, sound.rate))
            return false;
        // Voices 0 and 3 drive the left bus, 1 and 2 the right.
        busLevels[c == 0 || c == 3 ? 0 : 1] += r.voices[c].level;
    }
    for (size_t b = 0; b < r.buses.size(); ++b)
        if (!busPlayable(r.buses[b], busLevels[b]))
            return false;
    for (const SectionRecord& section : r.stage)
        if (!std::all_of(section.begin(), section.end(), [](double x) { return std::abs(x) <= maxFilterMemory; }))
            return false;
    return true;
}

} // namespace

size_t amigaStateSize()
{
    static const size_t size = [] {
        Counter counter;
        const Record r;
        fields(counter, r);
        return counter.size;
    }();
    return size;
}

bool writeAmigaState(const AmigaSnapshot& state, const Module& module, const AmigaSound& sound,
                     std::span<uint8_t> out)
{
    if (out.size() < amigaStateSize())
        return false;
    const Record r = recordOf(state, module, sound);
    Writer writer{out.data()};
    fields(writer, r);
    return true;
}

bool readAmigaState(std::span<const uint8_t> bytes, const Module& module, const AmigaSound& sound,
                    AmigaSnapshot& state)
{
    if (bytes.size() != amigaStateSize())
        return false;
    Record r;
    Reader reader{bytes.data()};
    fields(reader, r);
    if (!playable(r, module, sound))
        return false;
    state.tick = r.header.tick;
    state.lastRow = r.header.row();
    r.sequencer.put(state.sequencer);
    for (size_t c = 0; c < r.voices.size(); ++c) {
        PaulaVoice& to = state.paula.voices[c];
        const MixerChannel run = r.runs[c].put(module, to.run.leftSide);
        to = r.voices[c];
        to.run = run;
        state.waveformVoice[c] = r.runs[c].waveformVoice;
    }
    state.paula.buses = r.buses;
    const auto memories = state.paula.stage.memories();
    for (size_t k = 0; k < r.stage.size(); ++k)
        *memories[k] = sectionMemory(r.stage[k]);
    state.paula.heard = r.heard;
    return true;
}

} // namespace tamzel
