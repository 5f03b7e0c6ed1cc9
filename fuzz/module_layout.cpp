// Reading a module image back into the builder's values, area by area in the
// order the format lays them out.
#include "fuzz/module_layout.h"

#include <algorithm>
#include <cstring>

namespace tamzel::layout {

namespace b = tamzel::builder;

namespace {

// The name takes 26 bytes, the tag and table count 4, the sequence length 2, and fifteen 32-byte
// instrument records fill the rest: 32 + 15 * 32 = 512.
constexpr size_t header = 512;

// Walks the image front to back. take() clamps to what is left, so at_ stays at or below the
// image's size and left() cannot wrap round.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> image) : image_(image) {}
    size_t left() const { return image_.size() - at_; }
    bool has(size_t n) const { return left() >= n; }
    std::span<const uint8_t> take(size_t n)
    {
        n = std::min(n, left());
        const auto part = image_.subspan(at_, n);
        at_ += n;
        return part;
    }
    size_t at() const { return at_; }

private:
    std::span<const uint8_t> image_;
    size_t at_ = 0;
};

// Words are stored high byte first: 0x01 0x02 reads as 258. The caller must have checked that two
// bytes are there.
uint16_t word(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

// r must point at a whole 32-byte record, as the last word ends at byte 31. Byte 0 is the synth
// marker that read() has already tested.
b::Synth synthV3(const uint8_t* r)
{
    b::Synth s;
    s.waveTable = r[1];
    s.waveLength = word(r + 2);
    s.adsrControl = r[4], s.adsrTable = r[5], s.adsrLength = word(r + 6), s.adsrSpeed = r[8];
    s.lfoControl = r[9], s.lfoTable = r[10], s.lfoDepth = r[11], s.lfoLength = word(r + 12);
    s.lfoDelay = r[14], s.lfoSpeed = r[15];
    s.egControl = r[16], s.egTable = r[17], s.egLength = word(r + 18), s.egDelay = r[20], s.egSpeed = r[21];
    s.fxControl = r[22], s.fxSpeed = r[23], s.fxDelay = r[24];
    s.modControl = r[25], s.modTable = r[26], s.modSpeed = r[27], s.modDelay = r[28];
    s.volume = r[29];
    s.modLength = word(r + 30);
    return s;
}

// The old record: the first 14 bytes as in V.3, the rest at their old places.
// FX and MOD keep the builder's defaults, which are what the conversion sets.
b::Synth synthV2(const uint8_t* r)
{
    b::Synth s;
    // Decoded with the V.3 offsets only to share the common fields. Past byte 13 those offsets are
    // wrong for this record, so nothing else is copied from it.
    const b::Synth first = synthV3(r);
    s.waveTable = first.waveTable;
    s.waveLength = first.waveLength;
    s.adsrControl = first.adsrControl, s.adsrTable = first.adsrTable;
    s.adsrLength = first.adsrLength, s.adsrSpeed = first.adsrSpeed;
    s.lfoControl = first.lfoControl, s.lfoTable = first.lfoTable, s.lfoDepth = first.lfoDepth;
    s.lfoLength = first.lfoLength;
    s.lfoDelay = r[15], s.lfoSpeed = r[16];
    s.egControl = r[17], s.egTable = r[18], s.egLength = word(r + 20), s.egDelay = r[23], s.egSpeed = r[24];
    s.volume = r[25];
    return s;
}

// Takes the record's fields alone; data stays empty until read() reaches the sample area. The name
// keeps its zeros, since it is assigned by length.
b::Sample sampleRecord(const uint8_t* r)
{
    b::Sample s;
    s.name.assign(reinterpret_cast<const char*>(r), 24);
    s.lengthWords = word(r + 24);
    s.loopStart = word(r + 26);
    s.loopLengthWords = word(r + 28);
    s.volume = word(r + 30);
    return s;
}

} // namespace

std::optional<ModuleLayout> read(std::span<const uint8_t> image)
{
    // Every fixed offset read below lies inside these 512 bytes, so this one test covers the tag,
    // the length and all instrument records.
    if (image.size() < header)
        return std::nullopt;
    ModuleLayout m;
    const uint8_t* h = image.data();
    size_t tableCount = 0;
    // KVRN uses all four tag bytes, so tableCount stays 0. The other two tags are three bytes long
    // and the fourth, h[29], is the number of tables.
    if (std::memcmp(h + 26, "KVRN", 4) == 0) {
        m.version = b::Version::KVRN;
    } else if (std::memcmp(h + 26, "V.3", 3) == 0) {
        m.version = b::Version::V3;
        tableCount = h[29];
    } else if (std::memcmp(h + 26, "V.2", 3) == 0) {
        m.version = b::Version::V2;
        tableCount = h[29];
    } else {
        return std::nullopt;
    }
    m.name.assign(reinterpret_cast<const char*>(h), 26);
    for (size_t k = 0; k < 15; ++k) {
        const uint8_t* r = h + 32 + 32 * k;
        // A first byte of 0xFF marks a synth; anything else is the first character of a sample
        // name. KVRN records are read with the V.3 offsets.
        if (r[0] == 0xFF)
            m.instruments[k] = m.version == b::Version::V2 ? synthV2(r) : synthV3(r);
        else
            m.instruments[k] = sampleRecord(r);
    }

    Cursor c(image);
    c.take(header);
    const uint16_t length = word(h + 30);
    uint16_t trackCount = 0;
    for (uint16_t s = 0; s < length; ++s) {
        if (!c.has(16)) {
            m.complete = false;
            break;
        }
        const auto bytes = c.take(16);
        b::Step step;
        for (size_t v = 0; v < 4; ++v) {
            step[v].track = word(&bytes[4 * v]);
            step[v].soundTranspose = int8_t(bytes[4 * v + 2]);
            step[v].noteTranspose = int8_t(bytes[4 * v + 3]);
            // The image holds no track count, so the highest number named gives it. A sequence
            // naming only 1 and 3 still has three stored tracks; track 0 takes no space.
            trackCount = std::max(trackCount, step[v].track);
        }
        m.steps.push_back(step);
    }
    // Once an area is cut short, the later ones have no known start, so this loop and those after
    // it run only while complete holds.
    for (uint16_t t = 0; t < trackCount && m.complete; ++t) {
        if (!c.has(48)) {
            m.complete = false;
            break;
        }
        const auto bytes = c.take(48);
        b::Track rows;
        // The middle byte of a row packs two values: 0x2C is instrument 2 with effect 12.
        for (size_t r = 0; r < 16; ++r)
            rows[r] = b::Row{int8_t(bytes[3 * r]), uint8_t(bytes[3 * r + 1] >> 4), uint8_t(bytes[3 * r + 1] & 0x0F),
                             bytes[3 * r + 2]};
        m.tracks.push_back(rows);
    }
    for (size_t t = 0; t < tableCount && m.complete; ++t) {
        if (!c.has(64)) {
            m.complete = false;
            break;
        }
        const auto bytes = c.take(64);
        b::SynthTable table;
        std::memcpy(table.data(), bytes.data(), 64);
        m.tables.push_back(table);
    }
    // Sample data follows in instrument order with no offsets stored, so each length decides where
    // the next sample begins. Synths take no bytes here.
    for (Record& record : m.instruments) {
        auto* sample = std::get_if<b::Sample>(&record);
        if (!sample || !m.complete)
            continue;
        // The stored word doubled in 16 bits, as the player reads it.
        const size_t bytes = uint16_t(*sample->lengthWords * 2u);
        // Marked before the take, which then hands over the bytes that remain. This sample keeps
        // its partial data and the later ones are skipped.
        if (!c.has(bytes))
            m.complete = false;
        const auto data = c.take(bytes);
        sample->data.assign(data.begin(), data.end());
    }
    if (m.complete) {
        const auto rest = c.take(c.left());
        m.trailer.assign(rest.begin(), rest.end());
    }
    return m;
}

// Counts tracks by the highest number in the sequence, not by tracks.size(), and samples by the
// data held, not by their length word. Two steps naming tracks up to 3, with no tables, samples or
// trailer, give 512 + 32 + 144 = 688.
size_t imageSize(const ModuleLayout& layout)
{
    uint16_t trackCount = 0;
    for (const b::Step& s : layout.steps)
        for (const b::Entry& e : s)
            trackCount = std::max(trackCount, e.track);
    size_t size = header + 16 * layout.steps.size() + 48 * size_t(trackCount) + layout.trailer.size();
    if (layout.version != b::Version::KVRN)
        size += 64 * layout.tables.size();
    for (const Record& record : layout.instruments)
        if (const auto* sample = std::get_if<b::Sample>(&record))
            size += sample->data.size();
    return size;
}

b::ModuleBuilder toBuilder(const ModuleLayout& layout)
{
    b::ModuleBuilder m;
    m.name(layout.name).version(layout.version);
    for (const b::Step& s : layout.steps)
        m.step(s);
    // Index 0 holds track 1, since track 0 is not stored. Instruments below are numbered from 1 in
    // the same way.
    for (size_t t = 0; t < layout.tracks.size(); ++t)
        m.track(uint16_t(t + 1), layout.tracks[t]);
    for (const b::SynthTable& table : layout.tables)
        m.synthTable(table);
    for (size_t k = 0; k < layout.instruments.size(); ++k) {
        if (const auto* synth = std::get_if<b::Synth>(&layout.instruments[k]))
            m.synth(int(k + 1), *synth);
        else
            m.sample(int(k + 1), std::get<b::Sample>(layout.instruments[k]));
    }
    m.trailer(layout.trailer);
    return m;
}

} // namespace tamzel::layout
