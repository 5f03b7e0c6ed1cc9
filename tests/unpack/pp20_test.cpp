// The PP20 cruncher against libancient, the decruncher the player uses: every
// input comes back byte for byte with each of the five offset-width sets, and
// hostile crunched data is refused by the loader without harm.
#include <gtest/gtest.h>

#include <ancient/ancient.hpp>

#include <random>

#include "tests/unpack/unpack_test_support.h"
#include "tools/module_builder.h"
#include "tools/pp20_cruncher.h"

namespace tamzel::test {
namespace {

Bytes throughAncient(const Bytes& crunched)
{
    ancient::Decompressor decompressor(crunched, true, true);
    return decompressor.decompress(true);
}

Bytes randomBytes(size_t n, uint32_t seed, int alphabet)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = uint8_t(rng() % uint32_t(alphabet));
    return out;
}

Bytes builtModule()
{
    using namespace builder;
    Sample s;
    s.name = "saw";
    for (int i = 0; i < 4000; ++i)
        s.data.push_back(int8_t(i % 50 - 25));
    Track t{};
    t[0] = note(12, 1);
    t[8] = note(19, 1, 12, 32);
    return ModuleBuilder().name("crunch me").step({Entry{1}, Entry{1}, Entry{0}, Entry{1}}).track(1, t).sample(1, s).build();
}

TEST(Pp20, RoundTripsThroughLibancient)
{
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"one byte", {0x42}},
        {"two equal bytes", {7, 7}},
        {"a long run", Bytes(70000, 0)},
        {"random", randomBytes(20000, 1, 256)},
        {"few symbols", randomBytes(30000, 2, 3)},
        {"example module", exampleModule()},
        {"demo module", demoModule()},
        {"built module", builtModule()},
    };
    for (const pp20::OffsetWidths& widths : pp20::knownWidths) {
        for (const auto& input : inputs) {
            SCOPED_TRACE(std::string(input.name) + ", widths ending " + std::to_string(widths[3]));
            const auto crunched = pp20::crunch(input.data, widths);
            ASSERT_TRUE(crunched);
            EXPECT_EQ(packedFormOf(*crunched), PackedForm::Crunched);
            EXPECT_TRUE(throughAncient(*crunched) == input.data);
        }
    }
    // Runs and repeats actually become matches.
    EXPECT_LT(pp20::crunch(Bytes(70000, 0))->size(), 70000u / 15);
}

TEST(Pp20, CrunchedModulesLoadAsTheBareOne)
{
    for (const Bytes& module : {exampleModule(), builtModule()})
        EXPECT_TRUE(imageOf(loadModuleBytes(*pp20::crunch(module))) == imageOf(loadModuleBytes(module)));
}

TEST(Pp20, TheCruncherRefusesWhatTheFormatCannotHold)
{
    EXPECT_FALSE(pp20::crunch(Bytes{}));
    EXPECT_FALSE(pp20::crunch(Bytes(size_t(1) << 24, 0))); // the trailer holds 24 bits of length
    EXPECT_FALSE(pp20::crunch(Bytes{1, 2, 3}, {9, 10, 11, 12})); // no decruncher knows these widths
    EXPECT_TRUE(pp20::crunch(Bytes((size_t(1) << 24) - 1, 0)));
}

// Hand-made hostile streams, in decoding order (most significant bit of each
// field first), laid out as the cruncher lays out its own.
Bytes stream(const std::vector<std::pair<uint32_t, int>>& fields, uint32_t length)
{
    std::vector<uint8_t> bits;
    for (auto [value, n] : fields)
        for (int i = n - 1; i >= 0; --i)
            bits.push_back(uint8_t(value >> i & 1));
    const size_t skip = (32 - bits.size() % 32) % 32;
    const size_t bytes = (bits.size() + skip) / 8;
    Bytes file(8 + bytes, 0);
    const uint8_t header[] = {'P', 'P', '2', '0', 9, 10, 12, 13};
    std::copy(std::begin(header), std::end(header), file.begin());
    for (size_t k = 0; k < bits.size(); ++k)
        file[8 + bytes - 1 - (k + skip) / 8] |= uint8_t(bits[k] << ((k + skip) % 8));
    for (uint8_t b : {uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), uint8_t(skip)})
        file.push_back(b);
    return file;
}

TEST(Pp20, HostileCrunchedDataIsRefused)
{
    const Bytes module = exampleModule();
    Bytes good = *pp20::crunch(module);
    Bytes longer = good;
    longer[longer.size() - 3] = 0xFF; // claims more output than the stream holds
    Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    truncated.insert(truncated.end(), good.end() - 4, good.end());
    Bytes badSkip = good;
    badSkip.back() = 200;
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        // A match first: it would copy from past the end of the output.
        {"match with nothing behind it", stream({{1, 1}, {0, 2}, {5, 9}}, 600)},
        {"a longer output than the stream fills", longer},
        {"half the stream", truncated},
        {"skip count past the stream", badSkip},
        {"no stream at all", {'P', 'P', '2', '0', 9, 10, 12, 13, 0, 2, 0, 0}},
        {"unknown widths", stream({{0, 1}, {0, 2}, {65, 8}}, 1)},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "unknown widths")
            c.data[7] = 14;
        const LoadedModule loaded = loadModuleBytes(c.data);
        EXPECT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.message(), "Failed to read the complete file");
    }
}

TEST(Pp20, RandomDamageIsRefusedOrLoadsNeverHarms)
{
    // Under the sanitizers, this shows that no damaged stream reads or writes
    // out of bounds; whatever loads, loads as a module.
    const Bytes good = *pp20::crunch(builtModule());
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = good;
        for (int flips = 1 + int(rng() % 4); flips > 0; --flips)
            damaged[8 + rng() % (damaged.size() - 8)] ^= uint8_t(1 << (rng() % 8));
        const LoadedModule loaded = loadModuleBytes(damaged);
        if (loaded.ok())
            EXPECT_TRUE(loaded.module->parsed());
        else
            EXPECT_NE(loaded.message(), "");
    }
}

} // namespace
} // namespace tamzel::test
