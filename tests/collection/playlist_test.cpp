// Playlists read as their entries in order, resolved against their folder,
// with nested playlists followed and cycles skipped; M3U8 written relative.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collection/playlist.h"

namespace tamzel {
namespace {

namespace fs = std::filesystem;

// A scratch directory for one test, made on construction and deleted with its contents when it
// goes out of scope. A copy would delete the same directory again, so pass it by reference.
class Folder {
public:
    Folder()
    {
        // mkdtemp writes the chosen name over the Xs, so this must be a writable array and not a
        // pointer to the literal.
        char pattern[] = "/tmp/tamzel-playlist-XXXXXX";
        if (::mkdtemp(pattern))
            path_ = pattern;
    }
    ~Folder()
    {
        // With an error code, remove_all does not throw on a file system error, which in a
        // destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes text to name (folders made as needed); returns the path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = *this / name;
        fs::create_directories(fs::path(path).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string path_;
};

// Folds each item's text and missing flag into one string, so a single comparison checks order,
// spelling and presence.
std::vector<std::string> writtenEntries(const ExpandedPlaylist& p)
{
    std::vector<std::string> out;
    for (const PlaylistItem& item : p.items)
        out.push_back(item.written + (item.missing ? " (missing)" : ""));
    return out;
}

TEST(Playlist, NamesAreKnownByTheirExtensionInAnyCase)
{
    for (const char* yes : {"a.m3u", "b.M3U8", "dir/c.Pls", "/x/.m3u"})
        EXPECT_TRUE(isPlaylistName(yes)) << yes;
    // Only the final extension of the last path component counts: a.m3u.gz ends in gz, and the
    // .m3u of dir.m3u/song.vlm belongs to a folder.
    for (const char* no : {"a.vlm", "m3u", "dir.m3u/song.vlm", "a.m3u.gz", "a.pl"})
        EXPECT_FALSE(isPlaylistName(no)) << no;
}

TEST(Playlist, EntriesKeepTheirOrderAndResolveAgainstThePlaylistsFolder)
{
    Folder dir;
    const std::string z = dir.write("music/z.vlm", "z");
    dir.write("music/sub/a.vlm", "a");
    const std::string elsewhere = dir.write("other/m.vlm", "m");
    // Comments, blank lines, CR line ends, a byte-order mark, a file:// address.
    const std::string list = dir.write("music/list.m3u8", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,Z\r\nz.vlm\r\n\r\n"
                                                          "  sub/a.vlm  \r\n../other/m.vlm\n" + z + "\n"
                                                          "file://" + dir / "other/m%2Evlm" + "\n");
    const ExpandedPlaylist p = expandPlaylist(list);
    ASSERT_TRUE(p.readable);
    ASSERT_EQ(p.items.size(), 5u);
    // z.vlm and m.vlm each come twice, in a relative and an absolute spelling, and neither is
    // dropped as a duplicate. To equal these strings, ../other/m.vlm has to lose its .. and
    // m%2Evlm has to decode to m.vlm.
    const std::vector<std::string> paths{z, dir / "music/sub/a.vlm", elsewhere, z, elsewhere};
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(p.items[i].path, paths[i]) << i;
        EXPECT_FALSE(p.items[i].missing) << i;
    }
    EXPECT_EQ(p.items[1].written, "sub/a.vlm");
    EXPECT_TRUE(p.messages.empty());
}

TEST(Playlist, PlsEntriesPlayInTheOrderOfTheirNumbers)
{
    Folder dir;
    for (const char* name : {"one.vlm", "two.vlm", "ten.vlm"})
        dir.write(name, "m");
    // File10 stands first in the text and would also sort before file2 as a string, so only a
    // numeric sort puts it last. The gap between 2 and 10 must lose nothing.
    const std::string list = dir.write("list.pls", "[playlist]\nNumberOfEntries=3\nFile10=ten.vlm\nTitle10=Ten\n"
                                                   "file2=two.vlm\nLength2=-1\nFile1=one.vlm\nVersion=2\n");
    EXPECT_EQ(writtenEntries(expandPlaylist(list)), (std::vector<std::string>{"one.vlm", "two.vlm", "ten.vlm"}));
}

TEST(Playlist, AMissingEntryIsKeptInItsPlaceAndMarked)
{
    Folder dir;
    dir.write("here.vlm", "m");
    // A directory with a module's name: it exists, yet the entry has to count as missing.
    fs::create_directories(dir / "folder.vlm");
    const std::string list = dir.write("list.m3u", "gone.vlm\nhere.vlm\nfolder.vlm\nhttp://example.org/a.vlm\n");
    EXPECT_EQ(writtenEntries(expandPlaylist(list)),
              (std::vector<std::string>{"gone.vlm (missing)", "here.vlm", "folder.vlm (missing)",
                                        "http://example.org/a.vlm (missing)"}));
}

TEST(Playlist, NestedPlaylistsAreFollowedAndCyclesSkippedWithAMessage)
{
    Folder dir;
    for (const char* name : {"a.vlm", "b.vlm", "c.vlm"})
        dir.write(name, "m");
    // top -> inner (twice: not a cycle) -> back to top (a cycle); self names itself.
    const std::string top = dir.write("top.m3u", "a.vlm\nlists/inner.pls\nlists/inner.pls\nself.m3u\nc.vlm\n");
    // Entries of a nested list resolve against lists/, not against the folder of top.m3u, hence
    // the ../ in both.
    dir.write("lists/inner.pls", "[playlist]\nFile1=../b.vlm\nFile2=../top.m3u\n");
    // Names itself in two spellings, so the cycle check has to see past the ./ as well.
    dir.write("self.m3u", "self.m3u\n./self.m3u\nb.vlm\n");
    const ExpandedPlaylist p = expandPlaylist(top);
    ASSERT_TRUE(p.readable);
    EXPECT_EQ(writtenEntries(p), (std::vector<std::string>{"a.vlm", "../b.vlm", "../b.vlm", "b.vlm", "c.vlm"}));
    // Each pass through inner.pls reports ../top.m3u once (messages 0 and 1), then self.m3u
    // reports its two entries (2 and 3).
    ASSERT_EQ(p.messages.size(), 4u);
    EXPECT_NE(p.messages[0].find("../top.m3u leads back"), std::string::npos) << p.messages[0];
    EXPECT_NE(p.messages[2].find("self.m3u leads back"), std::string::npos) << p.messages[2];
}

TEST(Playlist, AnUnreadablePlaylistSaysWhy)
{
    Folder dir;
    const ExpandedPlaylist absent = expandPlaylist(dir / "none.m3u");
    EXPECT_FALSE(absent.readable);
    EXPECT_EQ(absent.error, "No such file or directory");
    // On Linux a directory can be opened read-only and fails only at the read, so a successful
    // open alone must not count as readable.
    fs::create_directories(dir / "dir.m3u");
    EXPECT_FALSE(expandPlaylist(dir / "dir.m3u").readable);
    // A nested one that cannot be read is a missing entry.
    dir.write("top.m3u", "gone.m3u\n");
    EXPECT_EQ(writtenEntries(expandPlaylist(dir / "top.m3u")), (std::vector<std::string>{"gone.m3u (missing)"}));
}

TEST(Playlist, NamesThatAreNotUtf8PassThroughAsBytes)
{
    Folder dir;
    // The hex escape ends at the dot, which is no hex digit. In UTF-8 the byte E9 would need two
    // continuation bytes after it.
    const std::string latin1 = "caf\xE9.vlm"; // ISO 8859-1, not UTF-8
    dir.write(latin1, "m");
    const std::string list = dir.write("list.m3u", latin1 + "\n");
    const ExpandedPlaylist p = expandPlaylist(list);
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].path, dir / latin1);
    EXPECT_FALSE(p.items[0].missing);
}

TEST(Playlist, M3u8TextNamesFilesRelativeToThePlaylist)
{
    Folder dir;
    // Neither lists/ nor the files exist yet, so the text has to come from the paths alone.
    const std::string text = m3u8Text(dir / "lists/saved.m3u8",
                                      {dir / "lists/a.vlm", dir / "music/b\xE9.vlm", "/elsewhere/c.vlm"});
    // The common root is /, so even /elsewhere is reached by a relative path.
    std::string dots;
    // One ../ for each folder from / down to lists: three for /tmp/tamzel-playlist-XXXXXX/lists.
    // relative_path() leaves out the root, which would add one too many.
    for (const auto& part : fs::path(dir / "lists").relative_path())
        dots += "../", (void)part;
    EXPECT_EQ(text, "#EXTM3U\na.vlm\n../music/b\xE9.vlm\n" + dots + "elsewhere/c.vlm\n");
    // Written and read back, it names the same files.
    fs::create_directories(dir / "lists");
    fs::create_directories(dir / "music");
    std::ofstream(dir / "lists/a.vlm") << "m";
    std::ofstream(dir / "music/b\xE9.vlm") << "m";
    std::ofstream(dir / "lists/saved.m3u8", std::ios::binary) << text;
    const ExpandedPlaylist back = expandPlaylist(dir / "lists/saved.m3u8");
    ASSERT_EQ(back.items.size(), 3u);
    EXPECT_EQ(back.items[1].path, dir / "music/b\xE9.vlm");
    EXPECT_EQ(back.items[2].path, "/elsewhere/c.vlm");
}

} // namespace
} // namespace tamzel
