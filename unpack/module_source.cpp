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

namespace tamzel {
namespace {

LoadedModule failed(LoadError error)
{
    LoadedModule result;
    result.error = error;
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

// Unpacked bytes to a module: crunched data is decrunched first; then the
// loader's own checks on memory.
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

struct EntryResult {
    bool candidate = false; // passed the probe
    LoadedModule loaded;
};

// The entry the reader stands on: probed from its first bytes, then read
// whole within the bound.
EntryResult readEntry(ArchiveReader& reader)
{
    EntryResult result;
    std::vector<uint8_t> bytes;
    if (const LoadError error = reader.read(bytes, probeSize); error != LoadError::None) {
        result.candidate = reader.isSingleFile();
        result.loaded = failed(error);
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
        result.loaded = failed(error);
        return result;
    }
    if (bytes.size() > unpackLimit) {
        result.loaded = failed(LoadError::IllegalSize);
        return result;
    }
    result.loaded = moduleFromUnpacked(bytes);
    return result;
}

// The first module of an open reader: the single file, or the archive's first
// entry that passes the probe. When none does: "No Velmor module".
LoadedModule firstModule(ArchiveReader& reader)
{
    while (reader.next()) {
        EntryResult entry = readEntry(reader);
        if (entry.candidate || reader.isSingleFile())
            return std::move(entry.loaded);
    }
    if (reader.failed())
        return failed(LoadError::IncompleteRead);
    return failed(reader.isEmpty() ? LoadError::EmptyFile : LoadError::NotAModule);
}

bool isArchiveForm(PackedForm form) { return form == PackedForm::Archive || form == PackedForm::Compressed; }

// "ARCHIVE/INNER" where no file of that name exists: the longest leading part
// that is a file, when it is an archive, and the rest as the entry's name.
// Nothing when no leading part is a file (the loader then says why).
std::optional<LoadedModule> loadInnerPath(const std::string& path)
{
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        const std::string outer = path.substr(0, slash);
        const auto head = readHead(outer.c_str());
        if (!head)
            continue;
        if (!isArchiveForm(packedFormOf(*head)))
            return std::nullopt;
        const std::string inner = path.substr(slash + 1);
        ArchiveReader reader;
        if (!reader.openFile(outer.c_str()))
            return failed(LoadError::IncompleteRead);
        while (reader.next())
            if (!reader.isSingleFile() && reader.name() == inner)
                return readEntry(reader).loaded;
        return failed(reader.failed() ? LoadError::IncompleteRead : LoadError::CouldNotOpen);
    }
    return std::nullopt;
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
    while (reader.next()) {
        if (reader.isSingleFile())
            return listing; // a compressed module, no archive
        std::vector<uint8_t> bytes;
        if (const LoadError error = reader.read(bytes, probeSize); error != LoadError::None) {
            listing.archive = true;
            listing.error = error;
            return listing;
        }
        if (hasModuleTag(bytes) || packedFormOf(bytes) == PackedForm::Crunched)
            listing.members.push_back({reader.name(), reader.index()});
    }
    listing.archive = reader.isArchive() || reader.failed();
    if (reader.failed())
        listing.error = LoadError::IncompleteRead;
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

LoadedModule loadArchiveMember(const char* path, uint32_t index)
{
    ArchiveReader reader;
    if (!reader.openFile(path))
        return failed(LoadError::CouldNotOpen);
    while (reader.next())
        if (reader.index() == index)
            return readEntry(reader).loaded;
    return failed(reader.failed() ? LoadError::IncompleteRead : LoadError::CouldNotOpen);
}

LoadedModule loadModulePath(const char* path)
{
    struct stat info {};
    if (::stat(path, &info) != 0 && (errno == ENOTDIR || errno == ENOENT))
        if (std::optional<LoadedModule> inner = loadInnerPath(path))
            return std::move(*inner);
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
    ArchiveReader reader;
    if (!reader.openMemory(bytes))
        return failed(LoadError::IncompleteRead);
    return firstModule(reader);
}

} // namespace tamzel
