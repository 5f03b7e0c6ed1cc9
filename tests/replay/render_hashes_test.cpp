// Every render stays byte for byte what it was when the hashes in
// render_hashes.txt were taken: the demo, the example, the dense benchmark
// module and every fuzz seed, one whole pass, stereo and mono, as the raw
// bytes the mixer hands the device. A change to the engine that moves a
// single byte (or the length of a pass) shows here, named by module and mode.
//
// TAMZEL_PRINT_RENDER_HASHES=1 prints the table as this build renders it; use
// it only for a module added to the list, never to paper over a difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_modules.h"
#include "module/module_file.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

namespace tamzel {
namespace {

// 64-bit FNV-1a: a bit moved anywhere in the stream moves the hash.
class Fnv64 {
public:
    void add(std::span<const uint8_t> bytes)
    {
        for (const uint8_t b : bytes) {
            hash_ ^= b;
            hash_ *= 0x100000001B3ull;
        }
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

struct Rendered {
    uint64_t ticks = 0;
    uint64_t hash = 0;
    int started = 0;
};

Rendered renderPass(Module& module, bool stereo)
{
    Rendered r;
    r.ticks = songPassTicks(module);
    OfflineRenderer renderer(module, stereo);
    r.started = int(renderer.start());
    Fnv64 fnv;
    if (r.started == int(StartResult::Started))
        for (uint64_t t = 0; t < r.ticks; ++t)
            fnv.add(renderer.renderTick());
    r.hash = fnv.value();
    return r;
}

struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> readWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Input> inputs()
{
    std::vector<Input> all;
    all.push_back({"demo", readWhole(TAMZEL_DEMO_MODULE)});
    all.push_back({"example", readWhole(TAMZEL_EXAMPLE_MODULE)});
    all.push_back({"dense", readWhole(TAMZEL_DENSE_MODULE)});
    for (seeds::Seed& seed : seeds::seedModules())
        all.push_back({"seed/" + seed.name, std::move(seed.bytes)});
    return all;
}

std::string line(const std::string& name, bool stereo, const Rendered& r)
{
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.hash));
    std::ostringstream out;
    out << name << ' ' << (stereo ? "stereo" : "mono") << ' ' << r.started << ' ' << r.ticks << ' ' << hash;
    return out.str();
}

// name mode -> the rest of the committed line
std::map<std::string, std::string> committed()
{
    std::map<std::string, std::string> table;
    std::ifstream in(TAMZEL_RENDER_HASHES);
    EXPECT_TRUE(in) << TAMZEL_RENDER_HASHES;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        std::string name, mode;
        fields >> name >> mode;
        table[name + ' ' + mode] = text;
    }
    return table;
}

TEST(RenderHashes, EveryModuleRendersAsCommitted)
{
    const bool print = std::getenv("TAMZEL_PRINT_RENDER_HASHES") != nullptr;
    const std::map<std::string, std::string> expected = committed();
    size_t compared = 0;
    for (Input& input : inputs()) {
        for (const bool stereo : {true, false}) {
            // Each render loads afresh: the start parses the module again.
            LoadedModule loaded = loadModuleMemory(input.bytes);
            ASSERT_TRUE(loaded.ok()) << input.name << ": " << loaded.message();
            const std::string got = line(input.name, stereo, renderPass(*loaded.module, stereo));
            if (print) {
                std::printf("%s\n", got.c_str());
                continue;
            }
            const auto it = expected.find(input.name + (stereo ? " stereo" : " mono"));
            ASSERT_NE(it, expected.end()) << "no committed hash for " << got;
            EXPECT_EQ(got, it->second);
            ++compared;
        }
    }
    // A table entry whose module is no longer rendered would hide a lost input.
    if (!print) {
        EXPECT_EQ(compared, expected.size());
    }
}

} // namespace
} // namespace tamzel
