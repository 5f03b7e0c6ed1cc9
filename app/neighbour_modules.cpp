// Stepping through the listing. Each file on the way is probed by its header
// alone, so a directory full of other files costs a small read each.
#include "app/neighbour_modules.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "module/module_file.h"

namespace tamzel {

std::optional<size_t> fileEntry(const std::vector<ListEntry>& entries, const std::string& name)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == EntryKind::File && entries[i].name == name)
            return i;
    return std::nullopt;
}

std::optional<size_t> neighbourModule(const std::vector<ListEntry>& entries, std::optional<size_t> from,
                                      Direction direction, const ModuleProbe& isModule)
{
    const size_t count = entries.size();
    const bool forward = direction == Direction::Next;
    // Candidates in order, as signed positions so that stepping off either end stops.
    long i = from ? long(*from) + (forward ? 1 : -1) : (forward ? 0 : long(count) - 1);
    for (; i >= 0 && size_t(i) < count; i += forward ? 1 : -1) {
        const ListEntry& entry = entries[size_t(i)];
        if (entry.kind == EntryKind::File && isModule(entry.name))
            return size_t(i);
    }
    return std::nullopt;
}

bool isModuleFile(const std::string& name)
{
    std::array<uint8_t, headerSize> header{};
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    const size_t got = std::fread(header.data(), 1, header.size(), file);
    std::fclose(file);
    return probeModuleHeader(std::span<const uint8_t>(header.data(), got)).has_value();
}

} // namespace tamzel
