// Stepping through the listing. Each file on the way is probed by its header
// alone, so a directory full of other files costs a small read each.
#include "app/neighbour_modules.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "app/local_paths.h"
#include "module/module_file.h"
#include "unpack/module_source.h"
#include "unpack/packed_form.h"

namespace tamzel {

std::optional<size_t> neighbourModule(const std::vector<ListEntry>& entries, std::optional<size_t> from,
                                      Direction direction, const ModuleProbe& isModule)
{
    const size_t count = entries.size();
    const bool forward = direction == Direction::Next;
    // Candidates in order, as signed positions so that stepping off either end stops.
    long i = from ? long(*from) + (forward ? 1 : -1) : (forward ? 0 : long(count) - 1);
    for (; i >= 0 && size_t(i) < count; i += forward ? 1 : -1) {
        const ListEntry& entry = entries[size_t(i)];
        if (entry.kind == EntryKind::File && !entry.missing && isModule(entry.name))
            return size_t(i);
    }
    return std::nullopt;
}

std::optional<size_t> entryOfFile(const std::vector<ListEntry>& entries, const std::string& file)
{
    if (file.empty())
        return std::nullopt;
    // Entries name files relative to the listed directory, or by their whole
    // path inside an archive or a playlist.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == EntryKind::File && absolutePath(entries[i].name) == file)
            return i;
    return std::nullopt;
}

bool isModuleFile(const std::string& name)
{
    std::array<uint8_t, probeSize> head{};
    if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
        const size_t got = std::fread(head.data(), 1, head.size(), file);
        std::fclose(file);
        const std::span<const uint8_t> bytes(head.data(), got);
        if (probeModuleHeader(bytes))
            return true;
        // A packed single file says what it holds only once unpacked: it is
        // tried, and one that holds no module fails as any module may.
        const PackedForm form = packedFormOf(bytes);
        return form == PackedForm::Compressed || form == PackedForm::Crunched;
    }
    // "ARCHIVE/INNER": an archive's listing holds only the entries that passed the probe.
    for (size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string outer = name.substr(0, slash);
        std::error_code error;
        if (std::filesystem::is_regular_file(outer, error))
            return isArchiveFile(outer.c_str());
    }
    return false;
}

} // namespace tamzel
