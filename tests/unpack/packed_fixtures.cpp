// libarchive writes into a growing buffer through its callback interface; the
// LHA writer lays out the level-0 header by hand: size, checksum, method,
// sizes, time, attribute, level, name, CRC-16 of the data.
#include "tests/unpack/packed_fixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <stdexcept>

namespace tamzel::test {
namespace {

// Turns in-memory entries into archive bytes by two paths. The first runs libarchive: a format
// setter and a filter are chosen, the archive is opened, and this callback appends each block
// libarchive emits to the Bytes passed as client data. The second builds LHA by hand, one header
// and its data at a time. A separate pass edits finished zip bytes in place to set the encrypted
// flag. The callback returns the full length because libarchive takes a smaller count as a partial
// write and a negative one as failure.
la_ssize_t appendTo(archive*, void* client, const void* buffer, size_t length)
{
    auto* out = static_cast<Bytes*>(client);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + length);
    return la_ssize_t(length);
}

// libarchive's codes fall as severity rises, so ARCHIVE_OK and ARCHIVE_WARN pass while
// ARCHIVE_FAILED and ARCHIVE_FATAL throw. The error string may be null, hence the fallback text.
void check(int status, archive* a)
{
    if (status < ARCHIVE_WARN)
        throw std::runtime_error(archive_error_string(a) ? archive_error_string(a) : "libarchive write failed");
}

void addFilter(archive* a, Filter filter)
{
    switch (filter) {
    case Filter::None: check(archive_write_add_filter_none(a), a); break;
    case Filter::Gzip: check(archive_write_add_filter_gzip(a), a); break;
    case Filter::Bzip2: check(archive_write_add_filter_bzip2(a), a); break;
    case Filter::Xz: check(archive_write_add_filter_xz(a), a); break;
    case Filter::Zstd: check(archive_write_add_filter_zstd(a), a); break;
    }
}

Bytes write(int (*setFormat)(archive*), Filter filter, const std::vector<ArchiveEntry>& entries)
{
    Bytes out;
    archive* a = archive_write_new();
    check(setFormat(a), a);
    addFilter(a, filter);
    // Whole blocks are padded by default; a test of truncation wants the bytes as written.
    archive_write_set_bytes_in_last_block(a, 1);
    // Format, filter and padding must be set before the open. From here on libarchive holds the
    // address of out, so out has to stay in place until the close.
    check(archive_write_open(a, &out, nullptr, appendTo, nullptr), a);
    for (const ArchiveEntry& e : entries) {
        // The zip method applies to entries whose header is written afterwards, so it is chosen
        // again for each entry; otherwise a stored entry would make the following ones stored too.
        if (archive_format(a) == ARCHIVE_FORMAT_ZIP)
            check(e.stored ? archive_write_zip_set_compression_store(a) : archive_write_zip_set_compression_deflate(a),
                  a);
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, e.directory ? 0755 : 0644);
        archive_entry_set_size(entry, la_int64_t(e.bytes.size()));
        // A fixed time keeps the clock out of the archive bytes.
        archive_entry_set_mtime(entry, 1700000000, 0);
        check(archive_write_header(a, entry), a);
        // archive_write_data returns a byte count or a negative code, so a failure is passed to
        // check as ARCHIVE_FATAL to throw with libarchive's own message.
        if (!e.bytes.empty() && archive_write_data(a, e.bytes.data(), e.bytes.size()) < 0)
            check(ARCHIVE_FATAL, a);
        archive_entry_free(entry);
    }
    // Closing pushes out what the filter still buffers and the format's trailer, such as zip's
    // central directory, so out is complete only after this.
    check(archive_write_close(a), a);
    archive_write_free(a);
    return out;
}

} // namespace

bool markZipEntryEncrypted(Bytes& zip, const std::string& name)
{
    // Local headers ("PK\3\4") keep the flags at 6 and the name at 30;
    // central ones ("PK\1\2") at 8 and 46.
    const struct {
        uint8_t kind;
        size_t flags, nameLength, nameAt;
    } headers[] = {{3, 6, 26, 30}, {1, 8, 28, 46}};
    bool marked = false;
    // Scans every offset instead of following the zip structure, so one pass meets both the local
    // and the central headers, and repeated names are all marked.
    for (size_t at = 0; at + 4 <= zip.size(); ++at) {
        if (zip[at] != 'P' || zip[at + 1] != 'K')
            continue;
        for (const auto& h : headers) {
            // nameAt is the largest offset in each row, so once it fits, the flag and length reads
            // below are in range as well.
            if (zip[at + 2] != h.kind || zip[at + 3] != h.kind + 1 || at + h.nameAt > zip.size())
                continue;
            const size_t length = zip[at + h.nameLength] | size_t(zip[at + h.nameLength + 1]) << 8;
            if (length == name.size() && at + h.nameAt + length <= zip.size() &&
                std::equal(name.begin(), name.end(), zip.begin() + std::ptrdiff_t(at + h.nameAt))) {
                zip[at + h.flags] |= 1;
                marked = true;
            }
        }
    }
    return marked;
}

namespace {

uint16_t crc16(const Bytes& data)
{
    // CRC-16 with the reflected polynomial 0xA001, starting at 0, as LHA uses.
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc = uint16_t(crc ^ b);
        // One round per bit, lowest first. A single byte 0x01 gives 0xA001 after the first round
        // and 0xC0C1 after the eighth.
        for (int i = 0; i < 8; ++i)
            crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

void putLittle(Bytes& out, uint32_t value, int bytes)
{
    // Lowest byte first: 600 (0x258) in four bytes becomes 58 02 00 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

Bytes compressed(const Bytes& data, Filter filter)
{
    // The raw format stores only the entry's data, so the name "data" does not reach the output
    // and the result is the bare filter stream.
    return write(archive_write_set_format_raw, filter, {{"data", data}});
}

Bytes archived(ArchiveFormat format, const std::vector<ArchiveEntry>& entries, Filter filter)
{
    switch (format) {
    case ArchiveFormat::Zip: return write(archive_write_set_format_zip, filter, entries);
    case ArchiveFormat::SevenZip: return write(archive_write_set_format_7zip, filter, entries);
    case ArchiveFormat::Tar: return write(archive_write_set_format_pax_restricted, filter, entries);
    // The filter is not used for LHA.
    case ArchiveFormat::Lha: return lhaStored(entries);
    }
    return {};
}

Bytes lhaStored(const std::vector<ArchiveEntry>& entries)
{
    Bytes out;
    for (const ArchiveEntry& e : entries) {
        if (e.directory)
            continue;
        Bytes header; // from the method on: what the size and checksum cover
        for (char c : std::string("-lh0-"))
            header.push_back(uint8_t(c));
        putLittle(header, uint32_t(e.bytes.size()), 4); // stored size
        putLittle(header, uint32_t(e.bytes.size()), 4); // original size
        // The date is the high half: year 0 from 1980, month 1 shifted left by 5, plus day 1,
        // makes 0x21. The low half, the time of day, is 0.
        putLittle(header, 0x21 << 16, 4);               // MS-DOS time: 1 Jan 1980
        header.push_back(0x20);                         // attribute: archive
        header.push_back(0);                            // header level
        header.push_back(uint8_t(e.name.size()));
        header.insert(header.end(), e.name.begin(), e.name.end());
        putLittle(header, crc16(e.bytes), 2);
        uint8_t sum = 0;
        for (uint8_t b : header)
            sum = uint8_t(sum + b);
        // Size and sum each take one byte and do not count themselves. The fixed fields take 22
        // bytes, so "song.vlm" gives 22 + 8 = 30, and names must stay within 233 bytes to fit.
        out.push_back(uint8_t(header.size()));
        out.push_back(sum);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    out.push_back(0); // end of archive
    return out;
}

const char* filterName(Filter filter)
{
    switch (filter) {
    case Filter::None: return "plain";
    case Filter::Gzip: return "gzip";
    case Filter::Bzip2: return "bzip2";
    case Filter::Xz: return "xz";
    case Filter::Zstd: return "zstd";
    }
    return "?";
}

const char* formatName(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::Zip: return "zip";
    case ArchiveFormat::SevenZip: return "7z";
    case ArchiveFormat::Tar: return "tar";
    case ArchiveFormat::Lha: return "lha";
    }
    return "?";
}

} // namespace tamzel::test
