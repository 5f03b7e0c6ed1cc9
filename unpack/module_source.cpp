// The order of checks keeps the loader's messages: a file that carries no
// signature of ours goes to loadModuleFile untouched, which gives every
// message a bare file can earn. What a packer or an archive holds is probed
// from its first 512 bytes, then read whole within the bound, then parsed.
#include "unpack/module_source.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unpack/archive_reader.h"
#include "unpack/decrunch.h"
#include "unpack/gzip_check.h"

namespace tamzel {
namespace {

LoadedModule failed(LoadError error, std::string_view detail = {})
{
    LoadedModule result;
    result.error = error;
    result.detail = detail;
    return result;
}

// Up to probeSize bytes from the start of the file; nothing when it cannot be
// read (loadModuleFile then says why).
std::optional<std::vector<uint8_t>> readHead(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::vector<uint8_t>> head;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        head.emplace(probeSize);
        size_t got = 0;
        while (got < probeSize) {
            const ssize_t n = ::read(fd, head->data() + got, probeSize - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        head->resize(got);
    }
    ::close(fd);
    return head;
}

// A whole crunched file, within the bound (a crunched file is never larger
// than what it unpacks to, give or take its header).
LoadError readBounded(const char* path, std::vector<uint8_t>& out)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LoadError::CouldNotOpen;
    struct stat info {};
    LoadError error = LoadError::None;
    if (::fstat(fd, &info) != 0)
        error = LoadError::CannotDetermineSize;
    else if (uint64_t(info.st_size) > unpackLimit)
        error = LoadError::IllegalSize;
    else {
        try {
            out.resize(size_t(info.st_size));
        } catch (const std::bad_alloc&) {
            error = LoadError::NoMemory;
        }
        size_t got = 0;
        while (error == LoadError::None && got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = LoadError::IncompleteRead;
            else
                got += size_t(n);
        }
    }
    ::close(fd);
    return error;
}

// Unpacked bytes to a module: crunched data is decrunched first (bytes then
// hold what came out); then the loader's own checks on memory.
LoadedModule moduleFromUnpacked(std::vector<uint8_t>& bytes)
{
    if (packedFormOf(bytes) == PackedForm::Crunched) {
        std::vector<uint8_t> plain;
        if (const LoadError error = decrunch(bytes, plain); error != LoadError::None)
            return failed(error);
        bytes.swap(plain);
    }
    if (bytes.empty())
        return failed(LoadError::EmptyFile);
    if (!hasModuleTag(bytes))
        return failed(LoadError::NotAModule);
    return loadModuleMemory(bytes);
}

// Why an archive entry could not be read, when the damage is the entry's own
// (the archive's own damage and a compressed file's need no more words).
std::string_view entryDamage(const ArchiveReader& reader)
{
    if (reader.failed() || reader.isSingleFile())
        return {};
    return reader.encrypted() ? "the entry is encrypted" : "the entry's data is damaged";
}

struct EntryResult {
    bool candidate = false; // passed the probe
    LoadedModule loaded;
};

// The entry the reader stands on: probed from its first bytes, then read
// whole within the bound and made a module; bytes keep what it unpacked to.
EntryResult readEntry(ArchiveReader& reader, std::vector<uint8_t>& bytes)
{
    EntryResult result;
    bytes.clear();
    if (const LoadError error = reader.read(bytes, probeSize); error != LoadError::None) {
        result.candidate = reader.isSingleFile();
        result.loaded = failed(error, entryDamage(reader));
        return result;
    }
    result.candidate = hasModuleTag(bytes) || packedFormOf(bytes) == PackedForm::Crunched;
    if (!result.candidate) {
        result.loaded = failed(bytes.empty() ? LoadError::EmptyFile : LoadError::NotAModule);
        return result;
    }
    if (reader.declaredSize() && *reader.declaredSize() > unpackLimit) {
        result.loaded = failed(LoadError::IllegalSize);
        return result;
    }
    if (const LoadError error = reader.read(bytes, unpackLimit + 1); error != LoadError::None) {
        result.loaded = failed(error, entryDamage(reader));
        return result;
    }
    if (bytes.size() > unpackLimit) {
        result.loaded = failed(LoadError::IllegalSize);
        return result;
    }
    result.loaded = moduleFromUnpacked(bytes);
    return result;
}

EntryResult readEntry(ArchiveReader& reader)
{
    std::vector<uint8_t> bytes;
    return readEntry(reader, bytes);
}

// The first module of an open reader: the single file, or the archive's first
// entry that passes the probe. When none does: "No Velmor module".
LoadedModule firstModule(ArchiveReader& reader)
{
    while (reader.next()) {
        EntryResult entry = readEntry(reader);
        // Out of memory the next entry would fare no better: that is the answer.
        if (entry.candidate || reader.isSingleFile() || entry.loaded.error == LoadError::NoMemory)
            return std::move(entry.loaded);
    }
    if (reader.failed())
        return failed(LoadError::IncompleteRead);
    return failed(reader.isEmpty() ? LoadError::EmptyFile : LoadError::NotAModule);
}

bool isArchiveForm(PackedForm form) { return form == PackedForm::Archive || form == PackedForm::Compressed; }

// A gzip file whose trailers do not match its data: unpacked, it would give
// wrong bytes without an error. Modules are checked as far as they may
// unpack; an archive's listing checks the whole file.
bool failsGzipCheck(const std::vector<uint8_t>& head, const char* path, uint64_t limit)
{
    return hasSignature(head, "gzip") && checkGzipFile(path, limit) == GzipCheck::Damaged;
}

} // namespace

ArchiveListing listArchive(const char* path)
{
    ArchiveListing listing;
    const auto head = readHead(path);
    if (!head || !isArchiveForm(packedFormOf(*head)))
        return listing;
    ArchiveReader reader;
    if (!reader.openFile(path)) {
        listing.archive = true;
        listing.error = LoadError::IncompleteRead;
        return listing;
    }
    std::vector<uint8_t> bytes;
    while (reader.next()) {
        if (reader.isSingleFile())
            return listing; // a compressed module, no archive
        bytes.clear();
        if (const LoadError error = reader.read(bytes, probeSize); error != LoadError::None) {
            if (reader.failed())
                break;
            // This entry alone: the others are still read.
            listing.unreadable.push_back({reader.name(), reader.index(), error, entryDamage(reader)});
            continue;
        }
        if (hasModuleTag(bytes) || packedFormOf(bytes) == PackedForm::Crunched)
            listing.members.push_back({reader.name(), reader.index(), LoadError::None, {}});
    }
    listing.archive = reader.isArchive() || reader.failed();
    if (reader.failed())
        listing.error = LoadError::IncompleteRead;
    else if (listing.archive && failsGzipCheck(*head, path, UINT64_MAX)) {
        listing.error = LoadError::IncompleteRead;
        listing.detail = gzipDamagedText;
        listing.members.clear();
        listing.unreadable.clear();
    }
    return listing;
}

bool isArchiveFile(const char* path)
{
    const auto head = readHead(path);
    const PackedForm form = head ? packedFormOf(*head) : PackedForm::None;
    if (form != PackedForm::Compressed)
        return form == PackedForm::Archive;
    ArchiveReader reader;
    if (!reader.openFile(path))
        return false;
    reader.next();
    return reader.isArchive();
}

ArchiveCursor::ArchiveCursor() = default;
ArchiveCursor::~ArchiveCursor() = default;

LoadedModule ArchiveCursor::load(const std::string& path, uint32_t index)
{
    if (path == path_ && lastIndex_ == index)
        return lastError_ != LoadError::None ? failed(lastError_, lastDetail_) : loadModuleMemory(lastBytes_);
    // The reader stands on the last entry it reached; only later ones are ahead.
    if (!reader_ || path != path_ || reader_->failed() || !position_ || *position_ >= index) {
        lastIndex_.reset();
        position_.reset();
        reader_.reset();
        try {
            path_ = path;
            reader_ = std::make_unique<ArchiveReader>();
        } catch (const std::bad_alloc&) {
            return failed(LoadError::NoMemory);
        }
        if (!reader_->openFile(path.c_str())) {
            reader_.reset();
            return failed(LoadError::CouldNotOpen);
        }
    }
    while (reader_->next()) {
        position_ = reader_->index();
        if (*position_ < index)
            continue;
        if (*position_ > index)
            break; // index is no regular entry
        EntryResult entry = readEntry(*reader_, lastBytes_);
        // Out of memory now need not be out of memory next time.
        if (entry.loaded.error != LoadError::NoMemory) {
            lastIndex_ = index;
            lastError_ = entry.loaded.error;
            lastDetail_ = entry.loaded.detail;
        }
        if (!entry.loaded.ok())
            lastBytes_.clear();
        return std::move(entry.loaded);
    }
    const bool damaged = reader_->failed();
    reader_.reset();
    return failed(damaged ? LoadError::IncompleteRead : LoadError::CouldNotOpen);
}

LoadedModule loadArchiveMember(const char* path, uint32_t index)
{
    ArchiveCursor cursor;
    return cursor.load(path, index);
}

std::optional<InnerPath> findInnerPath(const char* path)
{
    struct stat info {};
    if (::stat(path, &info) == 0 || (errno != ENOTDIR && errno != ENOENT))
        return std::nullopt;
    const std::string whole = path;
    for (size_t slash = whole.rfind('/'); slash != std::string::npos && slash > 0;
         slash = whole.rfind('/', slash - 1)) {
        const std::string outer = whole.substr(0, slash);
        const auto head = readHead(outer.c_str());
        if (!head)
            continue;
        if (!isArchiveForm(packedFormOf(*head)))
            return std::nullopt;
        InnerPath found{outer, whole.substr(slash + 1), std::nullopt, LoadError::None, {}};
        if (failsGzipCheck(*head, outer.c_str(), UINT64_MAX)) {
            found.error = LoadError::IncompleteRead;
            found.detail = gzipDamagedText;
            return found;
        }
        ArchiveReader reader;
        if (!reader.openFile(outer.c_str())) {
            found.error = LoadError::IncompleteRead;
            return found;
        }
        while (reader.next())
            if (!reader.isSingleFile() && reader.name() == found.inner) {
                found.index = reader.index();
                return found;
            }
        found.error = reader.failed() ? LoadError::IncompleteRead : LoadError::CouldNotOpen;
        return found;
    }
    return std::nullopt;
}

LoadedModule loadModulePath(const char* path)
{
    if (const std::optional<InnerPath> inner = findInnerPath(path))
        return inner->index ? loadArchiveMember(inner->archive.c_str(), *inner->index)
                            : failed(inner->error, inner->detail);
    const auto head = readHead(path);
    const PackedForm form = head ? packedFormOf(*head) : PackedForm::None;
    if (form == PackedForm::None)
        return loadModuleFile(path);
    if (form == PackedForm::Crunched) {
        std::vector<uint8_t> bytes;
        if (const LoadError error = readBounded(path, bytes); error != LoadError::None)
            return failed(error);
        return moduleFromUnpacked(bytes);
    }
    if (failsGzipCheck(*head, path, unpackLimit))
        return failed(LoadError::IncompleteRead, gzipDamagedText);
    // The file was read for its head, so what libarchive cannot open is damaged.
    ArchiveReader reader;
    if (!reader.openFile(path))
        return failed(LoadError::IncompleteRead);
    return firstModule(reader);
}

LoadedModule loadModuleBytes(std::span<const uint8_t> bytes)
{
    const PackedForm form = packedFormOf(bytes);
    if (form == PackedForm::None)
        return loadModuleMemory(bytes);
    if (form == PackedForm::Crunched) {
        if (bytes.size() > unpackLimit)
            return failed(LoadError::IllegalSize);
        std::vector<uint8_t> copy;
        try {
            copy.assign(bytes.begin(), bytes.end());
        } catch (const std::bad_alloc&) {
            return failed(LoadError::NoMemory);
        }
        return moduleFromUnpacked(copy);
    }
    if (hasSignature(bytes, "gzip") && checkGzipBytes(bytes, unpackLimit) == GzipCheck::Damaged)
        return failed(LoadError::IncompleteRead, gzipDamagedText);
    ArchiveReader reader;
    if (!reader.openMemory(bytes))
        return failed(LoadError::IncompleteRead);
    return firstModule(reader);
}

} // namespace tamzel
