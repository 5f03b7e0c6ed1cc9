// libogg frames the pages (and checks each one's checksum on the way in);
// the serial is the four bytes at offset 14 of a page's header, little-endian.
#include "cli/ogg_serial.h"

#include <ogg/ogg.h>

#include <cstring>

namespace tamzel::cli {

struct OggSerial::Sync {
    Sync() { ogg_sync_init(&state); }
    ~Sync() { ogg_sync_clear(&state); }
    ogg_sync_state state{};
};

uint32_t oggSerialFor(std::string_view title)
{
    uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : title)
        hash = uint32_t((hash ^ uint8_t(c)) * 16777619u);
    return hash;
}

OggSerial::OggSerial(uint32_t serial, Sink sink)
    : sync_(std::make_unique<Sync>()), serial_(serial), sink_(std::move(sink))
{
}

OggSerial::~OggSerial() = default;

bool OggSerial::write(std::span<const uint8_t> bytes)
{
    char* buffer = ogg_sync_buffer(&sync_->state, long(bytes.size()));
    if (!buffer)
        return false;
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    if (ogg_sync_wrote(&sync_->state, long(bytes.size())) != 0)
        return false;
    taken_ += bytes.size();
    ogg_page page;
    for (int got; (got = ogg_sync_pageout(&sync_->state, &page)) != 0;) {
        if (got < 0)
            return false; // bytes that are no page: they were skipped, and the stream would lose them
        for (int i = 0; i < 4; ++i)
            page.header[14 + i] = uint8_t(serial_ >> (8 * i));
        ogg_page_checksum_set(&page);
        if (!sink_({page.header, size_t(page.header_len)}) || !sink_({page.body, size_t(page.body_len)}))
            return false;
        given_ += uint64_t(page.header_len) + uint64_t(page.body_len);
    }
    return true;
}

} // namespace tamzel::cli
