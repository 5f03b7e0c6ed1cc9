// The browser's view of the file system: listing a directory as the list's
// entries, telling entries apart by their text, the colours they are drawn in,
// and entering a directory. Plain C++ on the UI thread; no windowing here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamzel {

enum class EntryKind { Drive, Directory, File };

struct ListEntry {
    std::string text; // as the list shows it: "[..]", "[name]" or "name"
    std::string name; // without brackets: what choosing the entry acts on
    EntryKind kind = EntryKind::File;
    bool missing = false; // a playlist's entry with no file there: never played
};

// The entries of directory path: "[..]" unless path is the root, then each
// subdirectory and each archive (zip, lha, 7z, tar...) as "[name]", then the
// files; each group sorted without regard to case. Hidden (dot) entries and
// special files are left out. An unreadable directory lists as "[..]" alone
// (or nothing at the root). A path that is an archive lists "[..]" and the
// modules inside, each named ARCHIVE/INNER for opening. Playlists (.m3u,
// .m3u8, .pls) list among the directories; a path that is one lists "[..]"
// and the files it names in its order, nested playlists' in their place, each
// by its path; an entry with no file there reads "NAME (missing)". An entry
// that leads back to a playlist being read is left out, and a line saying so
// goes to messages when given.
std::vector<ListEntry> listDirectory(const std::string& path, std::vector<std::string>* messages = nullptr);

// How an item's text reads: "[-x-]" a drive, any other "[..." a directory,
// anything else a file.
EntryKind classifyEntryText(std::string_view text);

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb focusBackground{255, 128, 64};
inline constexpr Rgb itemBackgroundColour{255, 255, 255};
inline constexpr Rgb driveColour{255, 64, 64};
inline constexpr Rgb directoryColour{64, 128, 255};
inline constexpr Rgb fileColour{0, 0, 0};

// Orange for the item that holds the keyboard focus while the list has it,
// white for every other item, selected or not.
Rgb itemBackground(bool hasKeyboardFocus);
Rgb entryTextColour(std::string_view text);

// The process's current directory and changing it. enterDirectory returns
// false, leaving the current directory as it was, when name cannot be entered.
// An archive or a playlist is entered like a directory: the current directory
// is then that file (the process stays in the folder that holds it) until
// ".." leaves it.
std::string currentDirectory();
bool enterDirectory(const std::string& name);

} // namespace tamzel
