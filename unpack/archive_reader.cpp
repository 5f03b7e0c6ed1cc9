// Only the formats we promise are enabled, so that text inside a compressed
// file is never read as some other archive format; the raw format takes what
// none of them claims, which is how a compressed single file reads.
#include "unpack/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

namespace tamzel {

ArchiveReader::ArchiveReader()
{
    archive_ = archive_read_new();
    if (!archive_)
        return;
    archive_read_support_filter_all(archive_);
    archive_read_support_format_zip(archive_);
    archive_read_support_format_lha(archive_);
    archive_read_support_format_7zip(archive_);
    archive_read_support_format_tar(archive_);
    archive_read_support_format_gnutar(archive_);
    archive_read_support_format_raw(archive_);
    archive_read_support_format_empty(archive_);
}

ArchiveReader::~ArchiveReader()
{
    if (archive_)
        archive_read_free(archive_);
}

bool ArchiveReader::openFile(const char* path)
{
    failed_ = !archive_ || archive_read_open_filename(archive_, path, 64 * 1024) != ARCHIVE_OK;
    return !failed_;
}

bool ArchiveReader::openMemory(std::span<const uint8_t> bytes)
{
    failed_ = !archive_ || archive_read_open_memory(archive_, bytes.data(), bytes.size()) != ARCHIVE_OK;
    return !failed_;
}

bool ArchiveReader::next()
{
    if (failed_)
        return false;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = 0;
        {
            // Reading a header converts the entry's time with the C library's
            // time zone, whose state libarchive has glibc reload on every
            // call; readers on several threads (render jobs) take turns here.
            static std::mutex timeZone;
            const std::lock_guard lock(timeZone);
            status = archive_read_next_header(archive_, &entry);
        }
        if (status == ARCHIVE_EOF) {
            empty_ = !started_ && archive_format(archive_) == ARCHIVE_FORMAT_EMPTY;
            archive_found_ = archive_found_ || (!single_ && !empty_);
            return false;
        }
        if (status < ARCHIVE_WARN) {
            failed_ = true;
            return false;
        }
        if (started_)
            ++index_;
        started_ = true;
        single_ = archive_format(archive_) == ARCHIVE_FORMAT_RAW;
        archive_found_ = !single_;
        if (!single_ && archive_entry_filetype(entry) != AE_IFREG)
            continue;
        const char* name = archive_entry_pathname(entry);
        name_ = name ? name : "";
        size_.reset();
        encrypted_ = archive_entry_is_encrypted(entry) != 0;
        if (!single_ && archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
            size_ = uint64_t(archive_entry_size(entry));
        return true;
    }
}

LoadError ArchiveReader::read(std::vector<uint8_t>& out, uint64_t upTo)
{
    std::array<uint8_t, 64 * 1024> chunk;
    while (out.size() < upTo) {
        const size_t want = size_t(std::min<uint64_t>(chunk.size(), upTo - out.size()));
        const la_ssize_t got = archive_read_data(archive_, chunk.data(), want);
        if (got < 0) {
            failed_ = got == ARCHIVE_FATAL;
            return LoadError::IncompleteRead;
        }
        if (got == 0)
            break;
        try {
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        } catch (const std::bad_alloc&) {
            return LoadError::NoMemory;
        }
    }
    return LoadError::None;
}

} // namespace tamzel
