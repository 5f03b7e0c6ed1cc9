// Which shared libraries each subcommand maps, as the dynamic loader reports
// them: SDL (and what it pulls in) only for play on the SDL device.
#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace tamzel {
namespace {

using test::TempDir;

// The libraries the loader opened while the command ran, one name a line.
std::string loadedLibraries(const std::string& args)
{
    const auto r = test::runShell("LD_DEBUG=files SDL_AUDIODRIVER=dummy " + test::quoted(TAMZEL_CLI) + " " + args +
                                  " >/dev/null");
    std::string names;
    for (size_t at = r.err.find("file="); at != std::string::npos; at = r.err.find("file=", at + 1))
        names += r.err.substr(at, r.err.find_first_of(" \n", at) - at) + "\n";
    return names;
}

TEST(Libraries, OnlyPlayOnTheSoundDeviceLoadsSdl)
{
    TempDir dir;
    const std::string song = dir / "song.vlm";
    ASSERT_TRUE(builder::writeFile(song, test::fixtures::richModule()));
    const std::string quoted = test::quoted(song);
    struct Case {
        std::string args;
        bool sdl;
    };
    const Case cases[] = {
        {"info " + quoted, false},
        {"info --json " + quoted, false},
        {"render --ticks 10 " + quoted + " -o " + test::quoted(dir / "a.wav"), false},
        {"render --ticks 10 " + quoted + " -o " + test::quoted(dir / "a.flac"), false},
        {"render --ticks 10 --format raw -o - " + quoted, false},
        {"play --device null --ticks 2 " + quoted, false},
        {"play --ticks 2 " + quoted, true},
    };
    for (const Case& c : cases) {
        const std::string libraries = loadedLibraries(c.args);
        EXPECT_NE(libraries.find("libc.so"), std::string::npos) << c.args << ": the loader reported nothing";
        EXPECT_EQ(libraries.find("libSDL2") != std::string::npos, c.sdl) << c.args << "\n" << libraries;
    }
}

} // namespace
} // namespace tamzel
