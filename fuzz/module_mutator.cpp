// The structural changes. Values are drawn from the edges where the replay
// decides something (0, 1, the last table, a word's top bit) more often than
// from anywhere, since that is where faults sit.
#include "fuzz/module_mutator.h"

#include <algorithm>
#include <array>

namespace tamzel::mutator {

namespace b = tamzel::builder;

namespace {

// A value in 0..below-1. For 0 or less it gives 0 without drawing, because below - 1 would wrap;
// that 0 is no valid index into an empty list, so callers that index test for emptiness first.
template <typename T>
T pick(Random& r, T below)
{
    return below <= 0 ? T(0) : T(std::uniform_int_distribution<uint64_t>(0, uint64_t(below) - 1)(r));
}

bool chance(Random& r, int outOf) { return pick(r, outOf) == 0; }

uint8_t anyByte(Random& r) { return uint8_t(pick(r, 256)); }

// A quarter of the draws are any byte, a quarter a table number and half an edge. With 3 tables
// the second kind gives 0..3; with none it gives 0.
uint8_t edgeByte(Random& r, size_t tables)
{
    static constexpr std::array<uint8_t, 8> edges{0, 1, 2, 0x3F, 0x40, 0x7F, 0x80, 0xFF};
    switch (pick(r, 4)) {
    case 0: return anyByte(r);
    case 1: return uint8_t(tables == 0 ? 0 : pick(r, tables + 1)); // a table number, or one past the last
    default: return edges[pick(r, edges.size())];
    }
}

uint16_t edgeWord(Random& r)
{
    static constexpr std::array<uint16_t, 12> edges{0, 1, 2, 3, 16, 32, 63, 64, 65, 0x7FFF, 0x8000, 0xFFFF};
    return chance(r, 3) ? uint16_t(pick(r, 65536)) : edges[pick(r, edges.size())];
}

uint16_t trackNumber(Random& r, const layout::ModuleLayout& m)
{
    // Mostly a stored track; now and then 0 or one past the last, which adds one.
    return uint16_t(pick(r, m.tracks.size() + 2));
}

// Keeps the track list as long as the highest number the sequence names, which is the count read()
// and imageSize() work from. Growing adds blank tracks; shrinking drops the rows of the tracks
// above. Call it after a change to the steps that may move that highest number.
void fitTracks(layout::ModuleLayout& m)
{
    uint16_t highest = 0;
    for (const b::Step& s : m.steps)
        for (const b::Entry& e : s)
            highest = std::max(highest, e.track);
    m.tracks.resize(highest);
}

const char* mutateStep(layout::ModuleLayout& m, Random& r)
{
    // With no steps this is skipped, so an empty sequence always gains a step. mutateEntry relies
    // on that when it falls back to here.
    if (!m.steps.empty() && chance(r, 3)) {
        m.steps.erase(m.steps.begin() + pick(r, m.steps.size()));
        fitTracks(m);
        return "step removed";
    }
    b::Step step{};
    // The step is copied by value, so the insert below may move the vector's storage without
    // harming it.
    if (!m.steps.empty() && chance(r, 2))
        step = m.steps[pick(r, m.steps.size())];
    else
        for (b::Entry& e : step)
            e.track = trackNumber(r, m);
    // One more position than there are steps, so the new step can also go after the last.
    m.steps.insert(m.steps.begin() + pick(r, m.steps.size() + 1), step);
    fitTracks(m);
    return "step added";
}

const char* mutateEntry(layout::ModuleLayout& m, Random& r)
{
    if (m.steps.empty())
        return mutateStep(m, r);
    // The reference stays good through fitTracks, which resizes the tracks and leaves the steps
    // alone.
    b::Entry& e = m.steps[pick(r, m.steps.size())][pick(r, 4)];
    switch (pick(r, 3)) {
    case 0: e.track = trackNumber(r, m); break;
    case 1: e.soundTranspose = int8_t(edgeByte(r, 16)); break;
    // Half the time within an octave either way: 0..24 less 12 gives -12..12. Otherwise any signed
    // byte.
    default: e.noteTranspose = int8_t(chance(r, 2) ? pick(r, 25) - 12 : anyByte(r)); break;
    }
    fitTracks(m);
    return "sequence entry";
}

const char* mutateRow(layout::ModuleLayout& m, Random& r)
{
    // Without tracks there is no row to change. The fallback runs from row to entry to step, and
    // the last of these can work on an empty module.
    if (m.tracks.empty())
        return mutateEntry(m, r);
    b::Row& row = m.tracks[pick(r, m.tracks.size())][pick(r, 16)];
    switch (pick(r, 5)) {
    case 0: row.note = int8_t(chance(r, 2) ? pick(r, 90) : anyByte(r)); break;
    case 1: row.instrument = uint8_t(pick(r, 16)); break;
    case 2: row.effect = uint8_t(pick(r, 16)); break;
    case 3: row.param = edgeByte(r, m.tables.size()); break;
    default: // a whole note with an effect, as a composer writes them
        row = b::Row{int8_t(1 + pick(r, 60)), uint8_t(1 + pick(r, 15)), uint8_t(pick(r, 16)), anyByte(r)};
        break;
    }
    return "row";
}

const char* addTrack(layout::ModuleLayout& m, Random& r)
{
    b::Track rows{};
    if (!m.tracks.empty() && chance(r, 2))
        rows = m.tracks[pick(r, m.tracks.size())];
    // The four draws may hit the same row, so one to four rows change.
    for (int n = 0; n < 4; ++n)
        rows[pick(r, 16)] = b::Row{int8_t(1 + pick(r, 60)), uint8_t(1 + pick(r, 15)), uint8_t(pick(r, 16)), anyByte(r)};
    m.tracks.push_back(rows);
    if (m.steps.empty())
        m.steps.push_back(b::Step{});
    // A sequence entry must name the new track, or imageSize() would not count it and the next
    // fitTracks would drop it. Tracks are numbered from 1, so the new size is its number; being
    // the highest, it needs no fitTracks.
    m.steps[pick(r, m.steps.size())][pick(r, 4)].track = uint16_t(m.tracks.size());
    return "track added";
}

void setSynthField(b::Synth& s, Random& r, size_t tables)
{
    // Both values are drawn before the field is chosen, and the one that does not suit the field
    // is dropped.
    const uint8_t v = edgeByte(r, tables);
    const uint16_t w = edgeWord(r);
    switch (pick(r, 27)) {
    case 0: s.waveTable = v; break;
    case 1: s.waveLength = w; break;
    case 2: s.adsrControl = uint8_t(pick(r, 3)); break;
    case 3: s.adsrTable = v; break;
    case 4: s.adsrLength = w; break;
    case 5: s.adsrSpeed = v; break;
    case 6: s.lfoControl = uint8_t(pick(r, 3)); break;
    case 7: s.lfoTable = v; break;
    case 8: s.lfoDepth = v; break;
    case 9: s.lfoLength = w; break;
    case 10: s.lfoDelay = v; break;
    case 11: s.lfoSpeed = v; break;
    case 12: s.egControl = uint8_t(pick(r, 3)); break;
    case 13: s.egTable = v; break;
    case 14: s.egLength = w; break;
    case 15: s.egDelay = v; break;
    case 16: s.egSpeed = v; break;
    case 17: s.fxControl = uint8_t(chance(r, 4) ? v : pick(r, 7)); break;
    case 18: s.fxSpeed = v; break;
    case 19: s.fxDelay = v; break;
    case 20: s.modControl = uint8_t(pick(r, 3)); break;
    case 21: s.modTable = v; break;
    case 22: s.modSpeed = v; break;
    case 23: s.modDelay = v; break;
    case 24: s.volume = v; break;
    case 25: s.modLength = w; break;
    default: s.waveTable = uint8_t(tables == 0 ? 0 : tables - 1); break; // the last table, read on past its end
    }
}

void setSampleField(b::Sample& s, Random& r)
{
    switch (pick(r, 5)) {
    case 0: { // a new length, with data to match most of the time
        const uint16_t words = chance(r, 2) ? uint16_t(pick(r, 512)) : edgeWord(r);
        s.lengthWords = words;
        // The size wraps in 16 bits as in read(): 0x8000 words give 0 bytes, 0x8001 give 2. Bytes
        // added share one random value. One time in four the old data stays, so length and data
        // can disagree.
        if (!chance(r, 4))
            s.data.resize(uint16_t(words * 2u), int8_t(anyByte(r)));
        break;
    }
    // The start is in bytes and the loop length in words, hence the halving below. For 100 bytes
    // of data the near draws are 0..103 and 0..53, a little past the end included.
    case 1: s.loopStart = chance(r, 2) ? uint16_t(pick(r, s.data.size() + 4)) : edgeWord(r); break;
    case 2: s.loopLengthWords = chance(r, 2) ? uint16_t(pick(r, s.data.size() / 2 + 4)) : edgeWord(r); break;
    case 3: s.volume = chance(r, 2) ? uint16_t(pick(r, 65)) : edgeWord(r); break;
    default:
        if (!s.data.empty())
            s.data[pick(r, s.data.size())] = int8_t(anyByte(r));
        break;
    }
}

const char* mutateInstrument(layout::ModuleLayout& m, Random& r)
{
    layout::Record& record = m.instruments[pick(r, m.instruments.size())];
    // Changing the kind replaces the whole record, so the old fields and any sample data are lost.
    // A new sample gets 1 to 64 words of one repeated value, with a length that matches.
    if (chance(r, 8)) {
        if (std::holds_alternative<b::Synth>(record)) {
            b::Sample s;
            s.data.assign(2 * (1 + pick(r, 64)), int8_t(anyByte(r)));
            s.lengthWords = uint16_t(s.data.size() / 2);
            record = s;
        } else {
            b::Synth s;
            s.adsrControl = 2, s.adsrTable = 0, s.adsrLength = 16;
            record = s;
        }
        return "instrument kind";
    }
    if (auto* synth = std::get_if<b::Synth>(&record)) {
        setSynthField(*synth, r, m.tables.size());
        return "synth field";
    }
    auto& sample = std::get<b::Sample>(record);
    setSampleField(sample, r);
    return "sample field";
}

const char* mutateTables(layout::ModuleLayout& m, Random& r)
{
    // A KVRN image has no table count and so no tables; an instrument is changed instead.
    if (m.version == b::Version::KVRN)
        return mutateInstrument(m, r);
    // The count is a single header byte, so no table is added at 255. An empty list always gets
    // one, which leaves at least one to pick from below.
    if (m.tables.empty() || (m.tables.size() < 255 && chance(r, 4))) {
        b::SynthTable t;
        for (int8_t& v : t)
            v = int8_t(anyByte(r));
        m.tables.push_back(t);
        return "table added";
    }
    if (chance(r, 8)) {
        // Later tables move down by one and the synths are not renumbered, so a synth naming one
        // of them now reads its neighbour.
        m.tables.erase(m.tables.begin() + pick(r, m.tables.size()));
        return "table removed";
    }
    b::SynthTable& t = m.tables[pick(r, m.tables.size())];
    const size_t from = pick(r, t.size());
    const size_t count = 1 + pick(r, 8);
    // The run is cut at the table's end: from 62 with a count of 8, only bytes 62 and 63 of the 64
    // change.
    for (size_t i = from; i < std::min(t.size(), from + count); ++i)
        t[i] = int8_t(edgeByte(r, 0));
    return "table bytes";
}

} // namespace

const char* mutate(layout::ModuleLayout& m, Random& r)
{
    // Out of 16 draws, 5 go to rows and 4 to instruments, 2 each to entries and tables, and 1 each
    // to steps, new tracks and the version.
    switch (pick(r, 16)) {
    case 0: return mutateStep(m, r);
    case 1:
    case 2: return mutateEntry(m, r);
    case 3:
    case 4:
    case 5:
    case 6: return mutateRow(m, r);
    case 7: return addTrack(m, r);
    case 8:
    case 9:
    case 10:
    case 11: return mutateInstrument(m, r);
    case 12:
    case 13: return mutateTables(m, r);
    case 14:
        m.version = b::Version(pick(r, 3));
        // Tables cannot be stored under this tag, so they are dropped here. A later change back to
        // another version starts with none.
        if (m.version == b::Version::KVRN)
            m.tables.clear();
        return "version";
    default: return mutateRow(m, r);
    }
}

} // namespace tamzel::mutator
