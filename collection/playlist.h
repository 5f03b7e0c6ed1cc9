// Playlists: .m3u, .m3u8 and .pls files that name modules, read into the
// list of files they stand for (nested playlists followed, one that leads
// back to a playlist being read skipped), and written as M3U8. Names are
// bytes: nothing here assumes UTF-8. Any thread; no shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamzel {

// By the name's extension (.m3u, .m3u8, .pls in any case).
bool isPlaylistName(std::string_view path);

// The entries of one playlist as written, in their order (PLS: by their
// number), blank lines and comments left out, file:// addresses decoded.
// False when the file cannot be read; error then says why.
bool readPlaylistEntries(const std::string& path, std::vector<std::string>& entries, std::string& error);

struct PlaylistItem {
    std::string path;     // the file, relative entries resolved against their playlist's folder
    std::string written;  // the entry as its playlist writes it
    bool missing = false; // no file there (nor an archive holding it): shown, and skipped when played
};

struct ExpandedPlaylist {
    bool readable = false;               // the top playlist could be read
    std::string error;                   // why not
    std::vector<PlaylistItem> items;     // the modules, nested playlists' in their place
    std::vector<std::string> messages;   // one line for each entry skipped as a cycle
};

// Reads path and every playlist it names in turn. An entry that names a
// playlist being read (itself or one that leads to it) is skipped with a
// message; a nested playlist that cannot be read is an item marked missing.
ExpandedPlaylist expandPlaylist(const std::string& path);

// M3U8 text naming files, each relative to the folder of playlistPath where
// a relative path leads there, else absolute. Both made absolute first
// against the current directory.
std::string m3u8Text(const std::string& playlistPath, const std::vector<std::string>& files);

} // namespace tamzel
