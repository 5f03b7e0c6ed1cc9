// An Amiga render's state carried as bytes into a fresh renderer goes on
// sample for sample as the first would have, in each model, in stereo and in
// mono, with voices inside their loops and synth voices on their working
// waveforms; bytes that are damaged, of another module or of another sound
// are refused and change nothing, and no damage that passes the checks makes
// the renderer read or write outside its buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "module/module_file.h"
#include "replay/amiga_renderer.h"
#include "replay/amiga_state_bytes.h"
#include "replay_test_support.h"

using namespace tamzel;
using test::readFile;

namespace {

// The clock, separation and format stay at AmigaSound's defaults; a test that needs others sets
// them on the copy it gets.
AmigaSound soundOf(SoundModel model, bool led, uint32_t rate, bool stereo)
{
    AmigaSound s;
    s.model = model, s.led = led, s.rate = rate, s.stereo = stereo;
    return s;
}

// Names a case in the trace of a failure. The clock is left out, so two sounds that differ only in
// that would read alike.
std::string describe(const AmigaSound& s)
{
    return std::string(s.model == SoundModel::A500 ? "A500" : "A1200") + (s.led ? " LED " : " ") +
           std::to_string(s.rate) + (s.stereo ? " stereo" : " mono") + " separation " +
           std::to_string(s.separation) + (s.format == SampleFormat::F32 ? " f32" : " s16");
}

// The state renderer stands on, as bytes.
std::vector<uint8_t> bytesOf(const AmigaRenderer& renderer, const Module& module)
{
    AmigaSnapshot state(module);
    EXPECT_TRUE(renderer.takeState(state));
    // The size takes neither module nor sound, so one buffer length serves every state. Writing
    // wants at least that much room and refuses a buffer one byte shorter.
    std::vector<uint8_t> bytes(amigaStateSize());
    EXPECT_TRUE(writeAmigaState(state, module, renderer.sound(), bytes));
    return bytes;
}

// Bytes into renderer, as the web player's worklet puts them: the renderer's
// own state first, for what the bytes do not carry.
bool load(AmigaRenderer& renderer, const Module& module, std::span<const uint8_t> bytes)
{
    AmigaSnapshot state(module);
    // The order matters: the snapshot is filled from the renderer first, and the bytes are then
    // read over it. If either step fails, putState is not reached and the renderer stays as it
    // was.
    if (!renderer.takeState(state) || !readAmigaState(bytes, module, renderer.sound(), state))
        return false;
    return renderer.putState(state);
}

std::vector<uint8_t> renderTicks(AmigaRenderer& renderer, uint64_t ticks)
{
    std::vector<uint8_t> out;
    for (uint64_t t = 0; t < ticks; ++t) {
        const auto samples = renderer.renderTick();
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

// Every test gets the dense module loaded and parsed anew, and all renderers within a test share
// that one module. A load or parse that fails ends the test in SetUp, before anything dereferences
// the module.
class AmigaStateBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = readFile(TAMZEL_DENSE_MODULE);
        ASSERT_FALSE(file.empty()) << TAMZEL_DENSE_MODULE;
        loaded = loadModuleMemory(file);
        ASSERT_TRUE(loaded.module);
        ASSERT_EQ(loaded.module->parse(), 0);
    }
    Module& module() { return *loaded.module; }

    // Declared before the loaded module and therefore destroyed after it, so the bytes the module
    // was loaded from are there for as long as it is.
    std::vector<uint8_t> file;
    LoadedModule loaded;
};

} // namespace

// Three renderers take part in each round. One plays under the first sound and gives up its state,
// a fresh one takes over from the bytes under the second sound, and a reference that has played
// under the second sound from the start says what should be heard.
TEST_F(AmigaStateBytes, AFreshRendererGoesOnFromTheBytesAsAStraightRenderDoes)
{
    struct Case {
        AmigaSound from; // the renderer that plays up to the state
        AmigaSound into; // the fresh one that goes on from its bytes
        uint32_t voices = 0x0F;
    };
    // Differs from the sound it is paired with in separation and format alone. The bytes must be
    // accepted all the same, and the output must match a reference that has rendered with these
    // settings throughout.
    AmigaSound loose = soundOf(SoundModel::A500, true, 48000, true);
    loose.separation = 30;
    loose.format = SampleFormat::F32;
    const Case cases[] = {
        {soundOf(SoundModel::A500, true, 48000, true), soundOf(SoundModel::A500, true, 48000, true)},
        {soundOf(SoundModel::A500, false, 44100, false), soundOf(SoundModel::A500, false, 44100, false)},
        {soundOf(SoundModel::A1200, false, 44100, true), soundOf(SoundModel::A1200, false, 44100, true)},
        {soundOf(SoundModel::A1200, true, 22050, false), soundOf(SoundModel::A1200, true, 22050, false)},
        // The separation and the sample format shape only what is written out.
        {soundOf(SoundModel::A500, true, 48000, true), loose},
        // What the voices heard put on the buses is part of the state.
        {soundOf(SoundModel::A1200, false, 48000, true), soundOf(SoundModel::A1200, false, 48000, true), 0x0B},
    };
    // The start, inside a row, and far into the song; each more than the
    // ticks heard after the one before.
    const uint64_t ticks[] = {0, 31, 333, 4097};
    // The reference ends each round this many ticks past the state. The next entry must not lie
    // before that point: the first step, from 0 to 31, leaves six ticks to spare.
    constexpr uint64_t heard = 25;
    bool sawSynthVoice = false, sawVoiceInItsLoop = false;
    for (const Case& c : cases) {
        AmigaRenderer straight(module(), c.from);
        ASSERT_EQ(straight.start(), StartResult::Started);
        AmigaRenderer reference(module(), c.into);
        ASSERT_EQ(reference.start(), StartResult::Started);
        straight.setPlayingVoices(c.voices);
        reference.setPlayingVoices(c.voices);
        for (const uint64_t tick : ticks) {
            SCOPED_TRACE(describe(c.from) + " into " + describe(c.into) + ", voices " + std::to_string(c.voices) +
                         ", tick " + std::to_string(tick));
            renderTicks(straight, tick - straight.ticks());
            // An unsigned difference: had the reference already passed the tick, it would wrap to
            // an enormous count. The straight renderer is never ahead, since it stops at the state
            // itself.
            renderTicks(reference, tick - reference.ticks());
            AmigaSnapshot taken(module());
            ASSERT_TRUE(straight.takeState(taken));
            // Notes whether the states taken really hold the two hard kinds of voice: one on a
            // working waveform, marked by a waveformVoice of 0 or more, and a sampled one already
            // past its loop's start. A loop length of 2 or less is not counted as a loop.
            for (int v = 0; v < voiceCount; ++v) {
                const MixerChannel& run = taken.paula.voices[size_t(v)].run;
                sawSynthVoice |= run.active && taken.waveformVoice[size_t(v)] >= 0;
                sawVoiceInItsLoop |= run.active && taken.waveformVoice[size_t(v)] < 0 && run.loopLength > 2 &&
                                     run.readPos > run.loopStart;
            }
            const std::vector<uint8_t> bytes = bytesOf(straight, module());

            AmigaRenderer fresh(module(), c.into);
            ASSERT_EQ(fresh.start(), StartResult::Started);
            fresh.setPlayingVoices(c.voices);
            ASSERT_TRUE(load(fresh, module(), bytes));
            // The position in the song travels in the bytes as well; a fresh renderer would
            // otherwise stand at 0.
            EXPECT_EQ(fresh.ticks(), tick);
            const std::vector<uint8_t> got = renderTicks(fresh, heard);
            const std::vector<uint8_t> want = renderTicks(reference, heard);
            ASSERT_EQ(got.size(), want.size());
            // Compared as a plain bool, so that a failure prints one offset and not both buffers:
            // 25 ticks of stereo float at 48 kHz are 192000 bytes. The lengths were asserted equal
            // just above, which mismatch needs, as it is given no end for the second range.
            EXPECT_TRUE(got == want) << "first difference at byte "
                                     << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
        }
    }
    // These two guard the test itself. With another module or other ticks, the comparisons could
    // all pass without ever meeting such a voice.
    EXPECT_TRUE(sawSynthVoice) << "no state held a synth voice on its working waveform";
    EXPECT_TRUE(sawVoiceInItsLoop) << "no state held a sampled voice inside its loop";
}

TEST_F(AmigaStateBytes, AStateOfASeekGoesOnAsTheSeekingRendererDoes)
{
    // As the web player's seek worker hands states over: taken from a
    // renderer that seeks (snapshots and the ticks after the nearest one).
    const AmigaSound sound = soundOf(SoundModel::A1200, true, 48000, true);
    AmigaRenderer seeker(module(), sound);
    ASSERT_EQ(seeker.start(), StartResult::Started);
    AmigaRenderer player(module(), sound);
    ASSERT_EQ(player.start(), StartResult::Started);
    // Far forward, back near the start, and far forward again. The player is not renewed between
    // rounds, so each load must also replace what the state before it left behind.
    for (const uint64_t tick : {uint64_t(2500), uint64_t(61), uint64_t(2533)}) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        ASSERT_TRUE(seeker.seekTick(tick));
        // The bytes are taken before the seeker renders on, so both start the three ticks from the
        // same point.
        ASSERT_TRUE(load(player, module(), bytesOf(seeker, module())));
        EXPECT_EQ(renderTicks(player, 3), renderTicks(seeker, 3));
    }
}

// Each case spoils one property of a good state, writes it out as bytes and expects the read to
// refuse them with the target state unchanged. The undamaged bytes are then offered under other
// sounds, at the wrong length, with another layout and to another module.
TEST_F(AmigaStateBytes, RefusesDamagedBytesAndChangesNothing)
{
    const AmigaSound sound = soundOf(SoundModel::A500, true, 48000, true);
    AmigaRenderer renderer(module(), sound);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    renderTicks(renderer, 1234);
    const std::vector<uint8_t> good = bytesOf(renderer, module());
    AmigaSnapshot taken(module());
    ASSERT_TRUE(renderer.takeState(taken));
    // The good bytes must be accepted first; otherwise every refusal below could have some cause
    // other than the damage.
    ASSERT_TRUE(readAmigaState(good, module(), sound, taken));
    // The damage below is done to a voice that is fetching.
    int playing = -1;
    // The first voice that is not waiting and has data to read. The cases need one like that: the
    // first measures the distance of its data pointer from the image's start, and others change
    // its fetch position and interval.
    for (int v = 0; v < voiceCount && playing < 0; ++v)
        if (!taken.paula.voices[size_t(v)].waiting && taken.paula.voices[size_t(v)].run.data)
            playing = v;
    ASSERT_GE(playing, 0);
    // The fetch fraction counts in parts of one sample, with the clock rate as the whole. A
    // fraction equal to the clock is therefore a full sample, the first value out of range.
    const auto clock = int64_t(clockHz(sound.clock));

    struct Case {
        const char* what;
        // Gets the copied snapshot and, as the second argument, the playing voice inside that same
        // copy, so a change through either one lands in the bytes.
        std::function<void(AmigaSnapshot&, PaulaVoice&)> spoil;
    };
    const uint64_t imageSize = module().reader().available(0);
    const Case cases[] = {
        {"a run longer than the image holds",
         [&](AmigaSnapshot&, PaulaVoice& v) {
             // The image's size less the voice's offset is what is left to read, and one more is
             // the smallest overrun. With 1000 bytes and a voice at 400, 600 remain and the case
             // claims 601.
             v.run.dataAvailable = uint32_t(imageSize - uint64_t(v.run.data - module().reader().pointerAt(0)) + 1);
         }},
        {"a working waveform of a fifth voice", [](AmigaSnapshot& s, PaulaVoice&) { s.waveformVoice[1] = 4; }},
        {"a window past the working waveform",
         [](AmigaSnapshot& s, PaulaVoice&) {
             // The voice is put on a working waveform first, so that the length set next is a
             // window into that waveform.
             s.waveformVoice[2] = 0;
             s.paula.voices[2].run.waveOverrideLength = 33;
         }},
        {"a next fetch before the block", [](AmigaSnapshot&, PaulaVoice& v) { v.fetchSample = -1; }},
        {"a next fetch past the interval", [](AmigaSnapshot&, PaulaVoice& v) { v.fetchSample = v.intervalSamples + 2; }},
        {"a fetch fraction of a whole sample", [&](AmigaSnapshot&, PaulaVoice& v) { v.fetchFraction = clock; }},
        {"an interval of nothing, which would never end the block",
         [](AmigaSnapshot&, PaulaVoice& v) { v.intervalSamples = 0, v.intervalFraction = 0; }},
        {"an interval that is not its period's", [](AmigaSnapshot&, PaulaVoice& v) { ++v.intervalSamples; }},
        {"a voice fetching with no period taken", [](AmigaSnapshot&, PaulaVoice& v) { v.intervalPeriod = 0; }},
        {"a volume over 64", [](AmigaSnapshot&, PaulaVoice& v) { v.volume = 65; }},
        {"a held byte outside a byte", [](AmigaSnapshot&, PaulaVoice& v) { v.held = 128; }},
        {"a bus whose steps do not add up to its voices' levels",
         [](AmigaSnapshot& s, PaulaVoice&) { s.paula.buses[1].level += 1; }},
        {"a level change that overflows the bus",
         [](AmigaSnapshot& s, PaulaVoice&) {
             // The two changes cancel, so the steps still add up to what they did before. A check
             // of the total alone would let this through; the running level between the two steps
             // has to be looked at.
             s.paula.buses[0].levelChange[3] += std::numeric_limits<int32_t>::max() / 2;
             s.paula.buses[0].levelChange[4] -= std::numeric_limits<int32_t>::max() / 2;
         }},
        {"a step residual that is not a number",
         [](AmigaSnapshot& s, PaulaVoice&) { s.paula.buses[0].residual[5] = std::numeric_limits<float>::quiet_NaN(); }},
        {"a filter memory that is infinite",
         [](AmigaSnapshot& s, PaulaVoice&) {
             s.paula.stage.memories()[1]->y1[1] = std::numeric_limits<double>::infinity();
         }},
        {"a filter memory beyond any sound",
         [](AmigaSnapshot& s, PaulaVoice&) { s.paula.stage.memories()[0]->x1[0] = 1e300; }},
        {"a step residual beyond any sound",
         [](AmigaSnapshot& s, PaulaVoice&) { s.paula.buses[1].residual[0] = 1e30f; }},
        {"a fifth voice heard", [](AmigaSnapshot& s, PaulaVoice&) { s.paula.heard = 0x1F; }},
        {"a row past the track",
         [](AmigaSnapshot& s, PaulaVoice&) {
             // The counters are copied out, changed and set back as a whole, which leaves the
             // sequencer's other counters as they were.
             Sequencer::Counters c = s.sequencer.counters();
             c.position = 16;
             s.sequencer.setCounters(c);
         }},
        {"a tick beyond any song", [](AmigaSnapshot& s, PaulaVoice&) { s.tick = uint64_t(1) << 46; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the damage of one does not carry over into the next.
        AmigaSnapshot spoilt = taken;
        c.spoil(spoilt, spoilt.paula.voices[size_t(playing)]);
        std::vector<uint8_t> bytes(amigaStateSize());
        // The writer takes the spoilt state without complaint. Checking the values is the reader's
        // part, and this test relies on that to produce its damaged bytes.
        ASSERT_TRUE(writeAmigaState(spoilt, module(), sound, bytes));
        // Shows that the damage reached the bytes. A field that is not carried, or a change to the
        // value already there, would leave them good and the read would accept them.
        ASSERT_NE(bytes, good);
        AmigaSnapshot into = taken;
        EXPECT_FALSE(readAmigaState(bytes, module(), sound, into));
        std::vector<uint8_t> after(amigaStateSize());
        // The state is compared by writing it out again, so what is shown to be unchanged is
        // everything the bytes carry.
        ASSERT_TRUE(writeAmigaState(into, module(), sound, after));
        EXPECT_EQ(after, good) << "a refused read changed the state";
    }

    // Bytes of another sound: each of what the state depends on.
    struct Other {
        const char* what;
        AmigaSound sound;
    };
    AmigaSound ntsc = sound;
    ntsc.clock = PaulaClock::Ntsc;
    // Each entry differs from the sound of the good bytes in exactly one setting, so no refusal
    // can lean on a second difference. Separation and format are absent because a state may move
    // between those.
    const Other others[] = {
        {"another model", soundOf(SoundModel::A1200, true, 48000, true)},
        {"without the LED filter", soundOf(SoundModel::A500, false, 48000, true)},
        {"another rate", soundOf(SoundModel::A500, true, 44100, true)},
        {"another clock", ntsc},
        {"another channel count", soundOf(SoundModel::A500, true, 48000, false)},
    };
    for (const Other& o : others) {
        AmigaSnapshot into = taken;
        EXPECT_FALSE(readAmigaState(good, module(), o.sound, into)) << o.what;
    }
    AmigaSnapshot into = taken;
    EXPECT_FALSE(readAmigaState(std::span(good).first(good.size() - 1), module(), sound, into)) << "bytes one short";
    std::vector<uint8_t> otherLayout = good;
    // Flips all eight bits of the first byte, so it differs whatever its value was, while the
    // length stays right.
    otherLayout[0] ^= 0xFF;
    EXPECT_FALSE(readAmigaState(otherLayout, module(), sound, into)) << "another layout";
    std::vector<uint8_t> demo = readFile(TAMZEL_DEMO_MODULE);
    LoadedModule other = loadModuleMemory(demo);
    ASSERT_TRUE(other.module);
    AmigaSnapshot intoOther(*other.module);
    EXPECT_FALSE(readAmigaState(good, *other.module, sound, intoOther)) << "another module";
    std::vector<uint8_t> small(amigaStateSize() - 1);
    EXPECT_FALSE(writeAmigaState(taken, module(), sound, small)) << "too little room";
}

TEST_F(AmigaStateBytes, NoDamageThatPassesTheChecksLeadsOutsideTheBuffers)
{
    // Bytes changed at random: each is refused, or plays (the sanitizer
    // builds watch every read and write it makes).
    const AmigaSound sound = soundOf(SoundModel::A1200, true, 8000, false);
    AmigaRenderer renderer(module(), sound);
    ASSERT_EQ(renderer.start(), StartResult::Started);
    renderTicks(renderer, 777);
    const std::vector<uint8_t> good = bytesOf(renderer, module());
    // A fixed seed: the generator's sequence is laid down by the standard, so a trial that fails
    // comes back on every run.
    std::mt19937 random(23);
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> bytes = good;
        // One to three changes a trial. The value XORed in runs from 1 to 255 and is never 0, so
        // each change alters its byte, though two that hit the same byte may undo each other.
        for (int k = 0, n = 1 + int(random() % 3); k < n; ++k)
            bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
        // A new renderer for each trial, so what an accepted state did to one cannot reach the
        // next.
        AmigaRenderer target(module(), sound);
        ASSERT_EQ(target.start(), StartResult::Started);
        if (!load(target, module(), bytes))
            continue;
        ++accepted;
        // The samples are thrown away, since damaged levels may sound like anything. What counts
        // is that rendering from the state stays inside its buffers.
        renderTicks(target, 2);
    }
    // Most of the bytes are sample levels and sequencer values, which any
    // value may take: a test that refused everything would prove nothing.
    EXPECT_GT(accepted, 100);
}
