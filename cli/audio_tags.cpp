// Byte layouts of the two tag blocks. Both carry Latin-1 text as stored: a
// module name is 8-bit Amiga text, which Latin-1 reads as the Amiga did.
#include "cli/audio_tags.h"

#include <cstring>

namespace tamzel::cli {
namespace {

// Appends by resize and copy: GCC 12 misreads push_back after insert as an overflow.
void putBytes(std::vector<uint8_t>& out, const void* bytes, size_t n)
{
    const size_t at = out.size();
    out.resize(at + n);
    if (n != 0)
        std::memcpy(out.data() + at, bytes, n);
}

void putText(std::vector<uint8_t>& out, std::string_view text) { putBytes(out, text.data(), text.size()); }

void putByte(std::vector<uint8_t>& out, uint8_t b) { putBytes(out, &b, 1); }

void putLittle32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    putBytes(out, b, 4);
}

void putBig32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    putBytes(out, b, 4);
}

void putInfoEntry(std::vector<uint8_t>& out, std::string_view id, std::string_view text)
{
    putText(out, id);
    putLittle32(out, uint32_t(text.size() + 1));
    putText(out, text);
    putByte(out, 0);
    if ((text.size() + 1) % 2 != 0)
        putByte(out, 0);
}

void putId3Frame(std::vector<uint8_t>& out, std::string_view id, std::string_view text)
{
    putText(out, id);
    putBig32(out, uint32_t(text.size() + 1)); // the encoding byte and the text
    putByte(out, 0); // flags
    putByte(out, 0);
    putByte(out, 0); // ISO-8859-1
    putText(out, text);
}

} // namespace

std::string latin1ToUtf8(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto b = uint8_t(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(char(0xC0 | b >> 6));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::vector<uint8_t> wavInfoChunk(const AudioTags& tags)
{
    std::vector<uint8_t> body;
    putText(body, "INFO");
    if (!tags.title.empty())
        putInfoEntry(body, "INAM", tags.title);
    putInfoEntry(body, "ISFT", encoderName);
    std::vector<uint8_t> chunk;
    putText(chunk, "LIST");
    putLittle32(chunk, uint32_t(body.size()));
    putBytes(chunk, body.data(), body.size());
    return chunk;
}

std::vector<uint8_t> id3v2Tag(const AudioTags& tags)
{
    std::vector<uint8_t> frames;
    if (!tags.title.empty())
        putId3Frame(frames, "TIT2", tags.title);
    putId3Frame(frames, "TSSE", encoderName);
    std::vector<uint8_t> tag;
    tag.reserve(10 + frames.size());
    putText(tag, "ID3");
    putByte(tag, 3); // version 2.3.0
    putByte(tag, 0);
    putByte(tag, 0); // no flags
    // The tag's size without its header, in four 7-bit groups ("synchsafe").
    const auto size = uint32_t(frames.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        putByte(tag, uint8_t((size >> shift) & 0x7F));
    putBytes(tag, frames.data(), frames.size());
    return tag;
}

} // namespace tamzel::cli
