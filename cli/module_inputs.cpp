// Archives are listed once, up front, by their entries' first 512 bytes; the
// modules themselves are read when a job loads them.
#include "cli/module_inputs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "collection/playlist.h"

namespace tamzel::cli {
namespace {

std::string baseName(const std::string& path)
{
    // Both separators count, so "a/b\c.vlm" gives "c.vlm"; a path ending in one gives an empty
    // name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExtension(const std::string& name)
{
    // Only the last dot counts: "a.b.vlm" becomes "a.b", while ".vlm" stays whole rather than
    // becoming empty.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& end)
{
    // Without this check the subtraction below would step before the start of the text.
    if (text.size() < end.size())
        return false;
    return std::equal(end.begin(), end.end(), text.end() - std::ptrdiff_t(end.size()),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

// Fills playlist only for a regular file with a playlist's name. With the error_code overload a
// missing file gives false instead of an exception, and expandInput then goes on to treat the name
// as an ordinary input.
bool isReadablePlaylist(const std::string& file, ExpandedPlaylist& playlist)
{
    std::error_code error;
    if (!isPlaylistName(file) || !std::filesystem::is_regular_file(file, error))
        return false;
    playlist = expandPlaylist(file);
    return playlist.readable;
}

void expandInput(const std::string& file, std::vector<ModuleInput>& inputs)
{
    // A playlist stands for the files it names, each as if named here (a
    // missing one fails to open like any file); its cycles are skipped.
    if (ExpandedPlaylist playlist; isReadablePlaylist(file, playlist)) {
        for (const std::string& message : playlist.messages)
            std::fprintf(stderr, "%s\n", message.c_str());
        // Going through expandInput again lets an item be an archive or ARCHIVE/INNER as well as a
        // bare file.
        for (const PlaylistItem& item : playlist.items)
            expandInput(item.path, inputs);
        return;
    }
    if (const std::optional<InnerPath> inner = findInnerPath(file.c_str())) {
        // One entry, named as given, written as a member of its archive.
        ModuleInput input{inner->archive, inner->index, file, inner->inner, inner->error, inner->detail};
        inputs.push_back(std::move(input));
        return;
    }
    const ArchiveListing listing = listArchive(file.c_str());
    if (!listing.archive) {
        // Not an archive: the file is passed on without an error of its own, and whether it loads
        // shows only in InputLoader::load.
        inputs.push_back({file, std::nullopt, file, {}, LoadError::None, {}});
        return;
    }
    // Modules and unreadable entries merged in archive order.
    auto module = listing.members.begin();
    auto unreadable = listing.unreadable.begin();
    while (module != listing.members.end() || unreadable != listing.unreadable.end()) {
        // Relies on both lists ascending by index: modules 0 and 3 with unreadable entry 1 come
        // out as 0, 1, 3. The end checks come first so that neither iterator is dereferenced past
        // its list.
        const bool takeModule = unreadable == listing.unreadable.end() ||
                                (module != listing.members.end() && module->index < unreadable->index);
        const ArchiveMember& m = takeModule ? *module++ : *unreadable++;
        inputs.push_back({file, m.index, file + "/" + m.name, m.name, m.error, m.detail});
    }
    // Added after the entries that were listed, so an archive that breaks off still yields those.
    // NotAModule is used only when the listing succeeded and both lists are empty.
    if (listing.error != LoadError::None)
        inputs.push_back({file, std::nullopt, file, {}, listing.error, listing.detail});
    else if (listing.members.empty() && listing.unreadable.empty())
        inputs.push_back({file, std::nullopt, file, {}, LoadError::NotAModule, {}});
}

} // namespace

std::vector<ModuleInput> expandInputs(const std::vector<std::string>& files)
{
    std::vector<ModuleInput> inputs;
    for (const std::string& file : files)
        expandInput(file, inputs);
    return inputs;
}

LoadedModule InputLoader::load(const ModuleInput& input)
{
    // An error found during expansion is handed back as a failed load, without opening the file
    // again.
    if (input.error != LoadError::None) {
        LoadedModule failed;
        failed.error = input.error;
        failed.detail = input.detail;
        return failed;
    }
    // Tests whether an index is present, not its value, so entry 0 counts. The cursor is kept
    // between calls, which is what lets successive members share a pass.
    if (input.member)
        return cursor_.load(input.path, *input.member);
    return loadModulePath(input.path.c_str());
}

// Removes at most one extension, so "set.tar.gz" becomes "set.tar"; a path that is nothing but
// ".gz" is left alone.
std::string withoutCompressionExtension(const std::string& path)
{
    for (const char* ext : {".gz", ".bz2", ".xz", ".zst"})
        if (endsWithIgnoringCase(path, ext) && path.size() > std::string_view(ext).size())
            return path.substr(0, path.size() - std::string_view(ext).size());
    return path;
}

// For "music/set.tar.gz" and "disk1/song.vlm" the archive part goes to "music/set.tar", "set.tar",
// then "set", and the result is "set.song".
std::string memberSongName(const std::string& archivePath, const std::string& innerName)
{
    std::string archive = withoutExtension(baseName(withoutCompressionExtension(archivePath)));
    std::string inner = withoutExtension(baseName(innerName));
    // Dots can survive withoutExtension: ".." becomes "." and "..." becomes "..", so the check
    // comes after it.
    if (inner.empty() || inner == "." || inner == "..")
        inner = "module";
    return archive + "." + inner;
}

} // namespace tamzel::cli
