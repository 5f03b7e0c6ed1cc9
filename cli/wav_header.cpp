// WAV and RF64 headers, little-endian, field by field.
#include "cli/wav_header.h"

#include <string_view>

namespace tamzel::cli {

namespace {

constexpr uint32_t sampleRate = 44100;
constexpr uint64_t plainHeaderBytes = 44; // RIFF, fmt, data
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
    std::vector<uint8_t> take() { return std::move(out_); }

private:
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
    WavLayout layout;
    layout.dataBytes = sampleFrames * uint64_t(channels);
    const uint64_t pad = layout.dataBytes & 1;
    layout.rf64 = plainHeaderBytes + info.size() - 8 + layout.dataBytes + pad > riffSizeLimit;
    layout.headerBytes = (layout.rf64 ? rf64HeaderBytes : plainHeaderBytes) + info.size();
    layout.fileBytes = layout.headerBytes + layout.dataBytes + pad;
    return layout;
}

std::vector<uint8_t> wavHeader(uint64_t sampleFrames, int channels, std::span<const uint8_t> info)
{
    const WavLayout layout = wavLayout(sampleFrames, channels, info);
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
    b.tag("fmt ");
    b.u32(16);
    b.u16(1); // integer PCM
    b.u16(uint16_t(channels));
    b.u32(sampleRate);
    b.u32(sampleRate * uint32_t(channels)); // bytes a second
    b.u16(uint16_t(channels));              // bytes a sample frame
    b.u16(8);
    b.bytes(info);
    b.tag("data");
    b.u32(layout.rf64 ? 0xFFFFFFFFu : uint32_t(layout.dataBytes));
    return b.take();
}

} // namespace tamzel::cli
