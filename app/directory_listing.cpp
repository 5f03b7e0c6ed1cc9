// Directory listing with std::filesystem; names stay in growable strings, so a
// long path or name is never cut. Archives are listed through the unpack layer.
#include "app/directory_listing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "collection/playlist.h"
#include "unpack/module_source.h"

namespace tamzel {

namespace fs = std::filesystem;

namespace {

// The archive or playlist the browser has entered, as an absolute path; empty while it is
// in a plain directory. It extends the process's current directory, which
// cannot point into a file, and like it belongs to the UI thread.
std::string enteredArchive;

// Lists a directory as bracketed directory names followed by plain file names, and turns such a
// text back into a kind and a colour. The brackets are the only link between listDirectory and
// classifyEntryText, so a change to one must be matched in the other. File system calls report
// through error codes: a failure shows as a shorter list, an empty path or false.
std::string foldedCase(const std::string& text)
{
    std::string folded = text;
    // tolower is undefined for negative values other than EOF, and a signed char is negative for
    // bytes above 127; hence the cast.
    for (char& c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Sorts without regard to case; names that differ only in case keep a fixed order.
void sortIgnoringCase(std::vector<ListEntry>& entries)
{
    std::vector<std::pair<std::string, ListEntry>> keyed;
    keyed.reserve(entries.size());
    // std::move only passes a reference here, so e.name is still intact for foldedCase whichever
    // argument is evaluated first.
    for (ListEntry& e : entries)
        keyed.emplace_back(foldedCase(e.name), std::move(e));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // "Readme" and "README" both fold to "readme"; the original bytes then decide and put
        // "README" first.
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

std::vector<ListEntry> listArchiveEntries(const std::string& path)
{
    std::vector<ListEntry> files;
    for (const ArchiveMember& m : listArchive(path.c_str()).members)
        files.push_back({m.name, path + "/" + m.name, EntryKind::File});
    sortIgnoringCase(files);
    files.insert(files.begin(), ListEntry{"[..]", "..", EntryKind::Directory});
    return files;
}

// In the playlist's order, not sorted: the order is what a playlist is for.
std::vector<ListEntry> listPlaylistEntries(const std::string& path, std::vector<std::string>* messages)
{
    const ExpandedPlaylist playlist = expandPlaylist(path);
    std::vector<ListEntry> files{ListEntry{"[..]", "..", EntryKind::Directory}};
    for (const PlaylistItem& item : playlist.items)
        files.push_back({item.missing ? item.written + " (missing)" : item.written, item.path, EntryKind::File,
                         item.missing});
    if (messages)
        messages->insert(messages->end(), playlist.messages.begin(), playlist.messages.end());
    return files;
}

bool isContainerFile(const fs::path& path)
{
    return isPlaylistName(path.string()) || isArchiveFile(path.c_str());
}

} // namespace

std::vector<ListEntry> listDirectory(const std::string& path, std::vector<std::string>* messages)
{
    std::error_code kindError;
    if (fs::is_regular_file(fs::path(path), kindError) && isArchiveFile(path.c_str()))
        return listArchiveEntries(path);
    if (fs::is_regular_file(fs::path(path), kindError) && isPlaylistName(path))
        return listPlaylistEntries(path, messages);
    std::vector<ListEntry> directories;
    std::vector<ListEntry> files;
    std::error_code error;
    const fs::path dir(path);
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code statError;
        // status() follows links: a link to a directory is entered like one.
        const fs::file_status status = it->status(statError);
        if (statError)
            continue;
        if (fs::is_directory(status))
            directories.push_back({"[" + name + "]", name, EntryKind::Directory});
        else if (fs::is_regular_file(status) && isContainerFile(it->path()))
            directories.push_back({"[" + name + "]", name, EntryKind::Directory});
        else if (fs::is_regular_file(status))
            files.push_back({name, name, EntryKind::File});
    }
    sortIgnoringCase(directories);
    sortIgnoringCase(files);

    std::vector<ListEntry> entries;
    entries.reserve(directories.size() + files.size() + 1);
    if (dir.has_relative_path())
        entries.push_back({"[..]", "..", EntryKind::Directory});
    entries.insert(entries.end(), directories.begin(), directories.end());
    entries.insert(entries.end(), files.begin(), files.end());
    return entries;
}

EntryKind classifyEntryText(std::string_view text)
{
    // Has to come before the plain bracket test, which would match "[-c-]" as well.
    if (text.size() > 1 && text[0] == '[' && text[1] == '-')
        return EntryKind::Drive;
    if (!text.empty() && text[0] == '[')
        return EntryKind::Directory;
    return EntryKind::File;
}

Rgb itemBackground(bool hasKeyboardFocus) { return hasKeyboardFocus ? focusBackground : itemBackgroundColour; }

Rgb entryTextColour(std::string_view text)
{
    switch (classifyEntryText(text)) {
    case EntryKind::Drive: return driveColour;
    case EntryKind::Directory: return directoryColour;
    case EntryKind::File: return fileColour;
    }
    return fileColour;
}

std::string currentDirectory()
{
    if (!enteredArchive.empty())
        return enteredArchive;
    std::error_code error;
    const fs::path path = fs::current_path(error);
    return error ? std::string() : path.string();
}

bool enterDirectory(const std::string& name)
{
    std::error_code error;
    if (!enteredArchive.empty()) {
        // Inside an archive or a playlist only ".." leads anywhere: back to its folder.
        if (name != "..")
            return false;
        enteredArchive.clear();
        return true;
    }
    if (fs::is_regular_file(fs::path(name), error) && isContainerFile(fs::path(name))) {
        const fs::path absolute = fs::absolute(fs::path(name), error);
        if (error)
            return false;
        enteredArchive = absolute.lexically_normal().string();
        return true;
    }
    fs::current_path(fs::path(name), error);
    return !error;
}

} // namespace tamzel
