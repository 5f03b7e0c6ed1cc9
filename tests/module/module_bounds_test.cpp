// Truncated and inconsistent files: every prefix of a module parses (or is
// refused under 512 bytes) and answers every query from inside its own bytes,
// with what lies past the end read as absent. Each image sits in a heap block
// of exactly its size, so AddressSanitizer builds see any stray access.
#include <gtest/gtest.h>

#include "module_test_support.h"
#include "tools/module_builder.h"

namespace tamzel {
namespace {

using namespace builder;
using test::ExactImage;
using test::ParsedModule;

std::vector<uint8_t> fullModule()
{
    Track a{};
    a[0] = note(13, 1, 1, 2);
    a[15] = note(-1, 2, 15, 0xFF);
    Track c{};
    c[7] = note(25, 3, 12, 0x30);
    Synth synth;
    synth.waveTable = 1;
    synth.adsrTable = 2; // past the last table
    Sample loud{"loud", {-128, -64, 0, 64, 127, 1, 2, 3, 4, 5}};
    loud.loopStart = 4;
    loud.loopLengthWords = 3;
    return ModuleBuilder()
        .name("every prefix")
        .synthTable(rampTable(-64, 2))
        .synthTable(rampTable(63, -2))
        .sample(1, loud)
        .synth(2, synth)
        .sample(3, Sample{"short", {9, 8, 7, 6, 5, 4}})
        .track(1, a)
        .track(3, c)
        .step({Entry{1, 2, 3}, Entry{0}, Entry{3, -1, -12}, Entry{1}})
        .step({Entry{2}, Entry{3}, Entry{1}, Entry{0}})
        .step({Entry{3}, Entry{3}, Entry{3}, Entry{3}})
        .trailer({1, 2, 3})
        .build();
}

// What a read at offset must give in an image of n bytes cut from `full`.
struct Expect {
    const std::vector<uint8_t>& full;
    uint64_t n;
    uint8_t at(uint64_t offset, uint8_t absent) const { return offset < n ? full[offset] : absent; }
};

void queryEverything(const Module& m, const Expect& e)
{
    for (uint16_t step = 0; step < m.length() + 2; ++step)
        for (uint16_t voice = 0; voice < 4; ++voice) {
            const uint64_t at = 512 + 16u * step + 4u * voice;
            const uint16_t track = uint16_t(e.at(at, 0) << 8 | e.at(at + 1, 0));
            ASSERT_EQ(m.trackNumber(step, voice), track);
            const SequenceEntry entry = m.sequenceEntry(step, voice);
            ASSERT_EQ(entry.track, track);
            ASSERT_EQ(entry.soundTranspose, e.at(at + 2, 0));
            ASSERT_EQ(entry.noteTranspose, e.at(at + 3, 0));
        }
    for (uint16_t track = 1; track <= m.trackCount() + 1; ++track)
        for (uint16_t row = 0; row < 16; ++row) {
            const uint64_t at = m.tracks() + 48u * (track - 1u) + 3u * row;
            const TrackRow r = m.trackRow(track, row);
            ASSERT_EQ(r.note, e.at(at, 0));
            ASSERT_EQ(r.instrumentAndEffect, e.at(at + 1, 0));
            ASSERT_EQ(r.param, e.at(at + 2, 0));
        }
    for (int table : {0, 1, 2, 3, 255})
        for (uint64_t i = 0; i < 160; ++i)
            ASSERT_EQ(m.synthTableByte(uint8_t(table), i), e.at(m.synthTables() + 64u * uint64_t(table) + i, 128));

    for (int16_t n = 1; n <= instrumentCount; ++n) {
        uint16_t length = 0, loopStart = 0, loopLength = 0, volume = 0, waveLength = 0;
        uint64_t data = 0;
        if (m.sampleInfo(n, length, loopStart, loopLength, volume, data)) {
            for (uint64_t i = 0; i < length + 4u; ++i)
                ASSERT_EQ(m.reader().byteAt(data + i, silence), e.at(data + i, 128));
        } else {
            ASSERT_TRUE(m.waveformInfo(n, waveLength, data));
            for (uint64_t i = 0; i < waveLength; ++i)
                ASSERT_EQ(m.reader().byteAt(data + i, silence), e.at(data + i, 128));
            uint8_t table = 0, speed = 0, depth = 0, a = 0, b = 0, c = 0, d = 0, f = 0;
            ASSERT_TRUE(m.adsrInfo(n, table, length, speed));
            for (uint64_t i = 0; i < length + 64u; ++i)
                ASSERT_EQ(m.synthTableByte(table, i), e.at(m.synthTables() + 64u * table + i, 128));
            ASSERT_TRUE(m.lfoInfo(n, table, length, speed, depth));
            ASSERT_TRUE(m.egInfo(n, table, length, speed));
            ASSERT_TRUE(m.modInfo(n, table, length, speed));
            ASSERT_TRUE(m.fxInfo(n, table, speed));
            ASSERT_TRUE(m.controlInfo(n, a, b, c, d, f));
            ASSERT_TRUE(m.delayInfo(n, a, b, c, d));
        }
        (void)m.instrumentVolume(n);
    }
}

TEST(TruncatedModule, EveryPrefixReadsOnlyItsOwnBytes)
{
    const std::vector<uint8_t> file = fullModule();
    ParsedModule whole(file);
    ASSERT_EQ(whole.result, 0);
    const std::vector<uint8_t> full = whole.image.bytes(); // parsed: unsigned sound data

    for (size_t n = 0; n <= file.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cut = test::prefix(file, n);
        ParsedModule p(cut);
        if (n < 512) {
            ASSERT_EQ(p.result, 1);
            ASSERT_EQ(p.image.bytes(), cut); // refused, and nothing converted
            continue;
        }
        ASSERT_EQ(p.result, 0);
        ASSERT_EQ(p.module.length(), whole.module.length());
        ASSERT_EQ(p.module.synthTableCount(), whole.module.synthTableCount());
        // With the whole sequence there, the layout is the full module's.
        if (n >= whole.module.tracks()) {
            ASSERT_EQ(p.module.synthTables(), whole.module.synthTables());
            ASSERT_EQ(p.module.samples(), whole.module.samples());
            for (int k = 1; k <= instrumentCount; ++k)
                ASSERT_EQ(test::describe(p.module.instrument(k)), test::describe(whole.module.instrument(k)));
        }
        // The sign conversion reached exactly the bytes that are there.
        ASSERT_EQ(p.image.bytes(), test::prefix(full, n));
        queryEverything(p.module, Expect{full, n});
        ASSERT_EQ(p.module.parse(), 0);
        ASSERT_EQ(p.image.bytes(), test::prefix(full, n));
    }
}

TEST(TruncatedModule, TrackCountComesFromTheStepsThatArePresent)
{
    // Cut inside the sequence: the missing entries read as track 0.
    const std::vector<uint8_t> file = fullModule();
    ParsedModule p(test::prefix(file, 512 + 16 + 8)); // step 0 and half of step 1
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.module.length(), 3);
    EXPECT_EQ(p.module.trackCount(), 3); // steps 0 and 1 name track 3; step 2 is gone
    ParsedModule q(test::prefix(file, 512 + 4));
    ASSERT_EQ(q.result, 0);
    EXPECT_EQ(q.module.trackCount(), 1);
}

TEST(TruncatedModule, AHeaderThatPromisesFarMoreThanTheFileHolds)
{
    // 65535 steps, 255 tables and 15 samples of 131070 bytes in a 520-byte file.
    Sample huge{"huge", {1, 2, 3, 4, 5, 6, 7, 8}};
    huge.lengthWords = 0xFFFF;
    ModuleBuilder b;
    for (int k = 1; k <= 15; ++k)
        b.sample(k, huge);
    std::vector<uint8_t> file = test::prefix(b.build(), 512);
    file[29] = 255;
    file[30] = 0xFF, file[31] = 0xFF;
    file.insert(file.end(), {0x00, 0x01, 0x05, 0x06, 0xFF, 0xFF, 0x00, 0x00});

    ParsedModule p(file);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.module.length(), 0xFFFF);
    EXPECT_EQ(p.module.synthTableCount(), 255);
    EXPECT_EQ(p.module.trackCount(), 0xFFFF); // step 0, voice 1
    EXPECT_EQ(p.module.samples(), 512 + 16u * 0xFFFF + 48u * 0xFFFF + 64u * 255);
    // Nothing of the promised tables or samples is there to convert.
    EXPECT_EQ(p.image.bytes(), file);
    EXPECT_EQ(p.module.trackRow(0xFFFF, 15).note, 0);
    EXPECT_EQ(p.module.synthTableByte(255, 63), 128);
    uint16_t length = 0, loopStart = 0, loopLength = 0, volume = 0;
    uint64_t data = 0;
    ASSERT_TRUE(p.module.sampleInfo(15, length, loopStart, loopLength, volume, data));
    EXPECT_EQ(length, 0xFFFE);
    EXPECT_EQ(data, p.module.samples() + 14u * 0xFFFE);
    EXPECT_EQ(p.module.reader().byteAt(data, silence), 128);
}

TEST(TruncatedModule, ExactlyTheHeaderIsAnEmptyModule)
{
    const std::vector<uint8_t> file = test::prefix(ModuleBuilder().name("bare").build(), 512);
    ASSERT_EQ(file.size(), 512u);
    ParsedModule p(file);
    ASSERT_EQ(p.result, 0);
    EXPECT_STREQ(p.module.name(), "bare");
    EXPECT_EQ(p.module.length(), 0);
    EXPECT_EQ(p.module.trackNumber(0, 0), 0);
    EXPECT_EQ(p.module.trackRow(1, 0).note, 0);
    EXPECT_EQ(p.module.synthTableByte(0, 0), 128);
}

} // namespace
} // namespace tamzel
