// WAV and RF64 headers, little-endian, field by field.
#include "cli/wav_header.h"

#include <string_view>

namespace tamzel::cli {

namespace {

// Sizes a WAV file before any sample exists and builds header bytes to match. The general
// wavHeader first asks wavLayout whether the file needs RF64 and how long it will be, then appends
// the fields in file order through Bytes. The byte counts below must agree with the fields written
// there, as the layout is computed from them and not from the finished header.
constexpr uint64_t plainHeaderBytes = 44; // RIFF, fmt, data
constexpr uint64_t floatExtraBytes = 2 + 12; // the format chunk's extra size field, the fact chunk
constexpr uint64_t rf64HeaderBytes = 80;  // and a ds64 chunk of 28 bytes
// The RIFF size counts everything after its own field.
constexpr uint64_t riffSizeLimit = 0xFFFFFFFFu;

class Bytes {
public:
    void tag(std::string_view fourCc) { out_.insert(out_.end(), fourCc.begin(), fourCc.end()); }
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    void bytes(std::span<const uint8_t> v) { out_.insert(out_.end(), v.begin(), v.end()); }
    // Moves the buffer out, so it has to be the last call on the object.
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    // Low byte first whatever the host's own order: 0x1234 as two bytes gives 34 12.
    void little(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out_.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> out_;
};

} // namespace

WavLayout wavLayout(uint64_t sampleFrames, int channels, std::span<const uint8_t> info)
{
    return wavLayout(WavSamples{44100, channels, 8, false}, sampleFrames, info);
}

std::vector<uint8_t> wavHeader(uint64_t sampleFrames, int channels, std::span<const uint8_t> info)
{
    return wavHeader(WavSamples{44100, channels, 8, false}, sampleFrames, info);
}

WavLayout wavLayout(const WavSamples& samples, uint64_t sampleFrames, std::span<const uint8_t> info)
{
    WavLayout layout;
    layout.dataBytes = sampleFrames * uint64_t(samples.channels) * uint64_t(samples.bitsPerSample / 8);
    const uint64_t pad = layout.dataBytes & 1;
    const uint64_t extra = (samples.isFloat ? floatExtraBytes : 0) + info.size();
    // Decided with the plain header's size, pad byte included. With 8-bit mono and no info,
    // 4294967258 frames give a RIFF size of 4294967294 and stay plain; one frame more adds a data
    // byte and a pad byte, 4294967296 in all, and switches to RF64.
    layout.rf64 = plainHeaderBytes + extra - 8 + layout.dataBytes + pad > riffSizeLimit;
    layout.headerBytes = (layout.rf64 ? rf64HeaderBytes : plainHeaderBytes) + extra;
    layout.fileBytes = layout.headerBytes + layout.dataBytes + pad;
    return layout;
}

std::vector<uint8_t> wavHeader(const WavSamples& samples, uint64_t sampleFrames, std::span<const uint8_t> info)
{
    const WavLayout layout = wavLayout(samples, sampleFrames, info);
    const uint64_t riffSize = layout.fileBytes - 8;
    Bytes b;
    if (layout.rf64) {
        b.tag("RF64");
        b.u32(0xFFFFFFFFu);
        b.tag("WAVE");
        b.tag("ds64");
        b.u32(28);
        b.u64(riffSize);
        b.u64(layout.dataBytes);
        b.u64(sampleFrames);
        b.u32(0); // no table of other chunk sizes
    } else {
        b.tag("RIFF");
        b.u32(uint32_t(riffSize));
        b.tag("WAVE");
    }
    const auto frameBytes = uint16_t(samples.channels * (samples.bitsPerSample / 8));
    b.tag("fmt ");
    b.u32(samples.isFloat ? 18 : 16);
    b.u16(samples.isFloat ? 3 : 1); // IEEE float, or integer PCM
    b.u16(uint16_t(samples.channels));
    b.u32(samples.rate);
    b.u32(samples.rate * frameBytes); // bytes a second
    b.u16(frameBytes);
    b.u16(uint16_t(samples.bitsPerSample));
    if (samples.isFloat) {
        b.u16(0); // no further format fields
        b.tag("fact");
        b.u32(4);
        b.u32(sampleFrames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sampleFrames));
    }
    b.bytes(info);
    b.tag("data");
    // The pad byte is not counted here, though riffSize counts it. In a plain file the cast loses
    // nothing, since the data is smaller than a RIFF size already known to fit.
    b.u32(layout.rf64 ? 0xFFFFFFFFu : uint32_t(layout.dataBytes));
    return b.take();
}

} // namespace tamzel::cli
