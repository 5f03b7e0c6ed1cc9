// Playlist reading and writing with std::filesystem; a playlist is read whole
// (they are small) and split into lines, any line end accepted.
#include "collection/playlist.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace tamzel {

namespace fs = std::filesystem;

namespace {

// Turns playlist files into flat lists of items and writes file lists back as text. expandPlaylist
// drives the reading: readPlaylistEntries loads a file, splits it into trimmed lines and picks the
// entries by format, then expandInto resolves each against its playlist's folder and calls itself
// for nested playlists. The vector of canonical paths handed down that recursion holds the
// playlists currently open, which is how a cycle is noticed.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string trimmed(std::string_view line)
{
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r'))
        --end;
    return std::string(line.substr(begin, end - begin));
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A byte-order mark is no part of the first entry.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // A closing newline leaves an empty last line, and CR LF an empty one in between; both entry
    // readers drop empty lines.
    while (start <= text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(trimmed(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// file:///a%20b -> /a b (file://localhost/ too); any other entry stays as written.
std::string fromFileUri(const std::string& entry)
{
    // 17 characters are the length of the longer prefix. Only this copy is lowered; the path is
    // taken from entry and keeps its case.
    const std::string lower = lowerCase(entry.substr(0, 17));
    size_t pathStart = 0;
    if (lower.rfind("file://localhost/", 0) == 0)
        pathStart = 16;
    else if (lower.rfind("file:///", 0) == 0)
        pathStart = 7;
    else
        return entry;
    std::string path;
    for (size_t i = pathStart; i < entry.size(); ++i) {
        // A % without two hex digits after it is kept as it is. A decoded byte is not looked at
        // again: %2541 becomes %41, not A.
        if (entry[i] == '%' && i + 2 < entry.size()) {
            const int high = hexDigit(entry[i + 1]);
            const int low = hexDigit(entry[i + 2]);
            if (high >= 0 && low >= 0) {
                path.push_back(char(uint8_t(high * 16 + low)));
                i += 2;
                continue;
            }
        }
        path.push_back(entry[i]);
    }
    return path;
}

bool readWhole(const std::string& path, std::string& text, std::string& error)
{
    std::error_code kindError;
    // Checked first because opening a directory as a stream can succeed and fail only on reading.
    if (fs::is_directory(fs::path(path), kindError)) {
        error = std::strerror(EISDIR);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> m3uEntries(const std::vector<std::string>& lines)
{
    std::vector<std::string> entries;
    for (const std::string& line : lines)
        if (!line.empty() && line[0] != '#')
            entries.push_back(fromFileUri(line));
    return entries;
}

// [playlist] with File1=..., File2=...; the numbers give the order.
std::vector<std::string> plsEntries(const std::vector<std::string>& lines)
{
    // Sorts by value, so File10 follows File2, and entries sharing a number are all kept in the
    // order they were read.
    std::multimap<unsigned long, std::string> numbered;
    for (const std::string& line : lines) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || lowerCase(line.substr(0, 4)) != "file")
            continue;
        // The line starts with the four letters of file, so equals is at least 4 and the
        // subtraction cannot wrap.
        const std::string number = trimmed(std::string_view(line).substr(4, equals - 4));
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string entry = trimmed(std::string_view(line).substr(equals + 1));
        // Nine digits fit an unsigned long of 32 bits, so stoul cannot throw for a long number.
        if (!entry.empty())
            numbered.emplace(std::stoul(number.substr(0, 9)), fromFileUri(entry));
    }
    std::vector<std::string> entries;
    for (auto& [number, entry] : numbered)
        entries.push_back(entry);
    return entries;
}

// A file, or an entry of an archive (ARCHIVE/INNER): a folder of the path
// that is a file says so, and the loader decides what the entry holds.
bool namesAFile(const fs::path& path)
{
    std::error_code error;
    if (fs::is_regular_file(path, error))
        return true;
    // For songs/pack.zip/a.mod this finds the file songs/pack.zip. The condition stops at the
    // root, whose parent is itself.
    for (fs::path folder = path.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
        if (fs::is_regular_file(folder, error))
            return true;
    return false;
}

std::string canonicalKey(const fs::path& path)
{
    std::error_code error;
    // Follows links and drops . and .. so that two spellings of one playlist compare equal.
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal().string() : canonical.string();
}

// False when playlist cannot be read.
bool expandInto(const fs::path& playlist, std::vector<std::string>& reading, ExpandedPlaylist& out)
{
    std::vector<std::string> entries;
    std::string error;
    if (!readPlaylistEntries(playlist.string(), entries, error))
        return false;
    const fs::path folder = playlist.parent_path();
    for (const std::string& entry : entries) {
        const fs::path written(entry);
        const fs::path resolved = written.is_absolute() ? written : (folder / written).lexically_normal();
        std::error_code kindError;
        const bool file = namesAFile(resolved);
        // Asks for a regular file at the path itself, so a playlist name that is missing or lies
        // inside an archive becomes a plain item.
        if (fs::is_regular_file(resolved, kindError) && isPlaylistName(entry)) {
            const std::string key = canonicalKey(resolved);
            if (std::find(reading.begin(), reading.end(), key) != reading.end()) {
                out.messages.push_back(playlist.string() + ": " + entry +
                                       " leads back to a playlist being read; skipped");
                continue;
            }
            // Taken off again after the call, so a playlist named twice side by side is expanded
            // twice; only one that is still open counts as a cycle.
            reading.push_back(key);
            const bool read = expandInto(resolved, reading, out);
            reading.pop_back();
            if (read)
                continue;
            // expandInto returns false only before it adds anything, so this item stands alone for
            // the unread playlist.
            out.items.push_back({resolved.string(), entry, true});
            continue;
        }
        out.items.push_back({resolved.string(), entry, !file});
    }
    return true;
}

} // namespace

bool isPlaylistName(std::string_view path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot in a folder's name is no extension: lists.m3u/song is not a playlist.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    const std::string ext = lowerCase(path.substr(dot));
    return ext == ".m3u" || ext == ".m3u8" || ext == ".pls";
}

bool readPlaylistEntries(const std::string& path, std::vector<std::string>& entries, std::string& error)
{
    std::string text;
    if (!readWhole(path, text, error))
        return false;
    const std::vector<std::string> lines = splitLines(text);
    const bool pls = lowerCase(fs::path(path).extension().string()) == ".pls";
    entries = pls ? plsEntries(lines) : m3uEntries(lines);
    return true;
}

ExpandedPlaylist expandPlaylist(const std::string& path)
{
    ExpandedPlaylist out;
    // Seeded with the top playlist, so one that names itself is caught.
    std::vector<std::string> reading{canonicalKey(fs::path(path))};
    std::vector<std::string> entries;
    // The first read is what fills out.error, as expandInto reads the file again and drops the
    // reason.
    out.readable = readPlaylistEntries(path, entries, out.error) && expandInto(fs::path(path), reading, out);
    return out;
}

std::string m3u8Text(const std::string& playlistPath, const std::vector<std::string>& files)
{
    std::error_code error;
    const fs::path folder = fs::absolute(fs::path(playlistPath), error).lexically_normal().parent_path();
    std::string text = "#EXTM3U\n";
    for (const std::string& file : files) {
        const fs::path absolute = fs::absolute(fs::path(file), error).lexically_normal();
        // Compares names part by part without touching the disk, which is why both paths are
        // normalised first. With the playlist in /music/lists, /music/x.mod becomes ../x.mod; an
        // empty result means no relative path could be formed.
        const fs::path relative = absolute.lexically_relative(folder);
        text += (relative.empty() ? absolute : relative).string();
        text += '\n';
    }
    return text;
}

} // namespace tamzel
