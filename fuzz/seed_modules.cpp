// The seed modules: small, but between them every version, effect command,
// synth unit and FX type, so a fuzzer starts from inputs that reach every
// branch of the parser and the replay instead of having to find the tag first.
#include "fuzz/seed_modules.h"

#include <cstdio>
#include <iterator>

namespace tamzel::seeds {

namespace b = tamzel::builder;

namespace {

std::vector<int8_t> squareWave(size_t length, size_t period, int8_t amplitude)
{
    std::vector<int8_t> data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = (i % period) < period / 2 ? amplitude : int8_t(-amplitude);
    return data;
}

b::Sample loopedSample()
{
    return b::Sample{.name = "loop", .data = squareWave(128, 16, 90), .loopStart = 32, .loopLengthWords = 32};
}

// Every unit on and repeating, with delays, so each one steps within a few rows.
b::Synth busySynth()
{
    b::Synth s;
    s.waveTable = 0;
    s.adsrControl = 2, s.adsrTable = 1, s.adsrLength = 64, s.adsrSpeed = 1;
    s.lfoControl = 2, s.lfoTable = 2, s.lfoDepth = 4, s.lfoLength = 32, s.lfoDelay = 3, s.lfoSpeed = 1;
    s.egControl = 2, s.egTable = 1, s.egLength = 20, s.egDelay = 2, s.egSpeed = 2;
    s.fxControl = 1, s.fxSpeed = 2, s.fxDelay = 1;
    s.modControl = 2, s.modTable = 3, s.modLength = 16, s.modSpeed = 1, s.modDelay = 4;
    s.volume = 60;
    return s;
}

// A track that plays instrument `instrument` on every other row with the
// given effect command, its parameter running through the interesting values.
b::Track effectTrack(uint8_t instrument, uint8_t command)
{
    static constexpr uint8_t params[] = {0x00, 0x01, 0x37, 0x80, 0xFF, 0x11, 0x7F, 0x0F};
    b::Track t{};
    for (size_t r = 0; r < t.size(); ++r) {
        const uint8_t param = params[r % std::size(params)];
        t[r] = r % 2 == 0 ? b::note(int8_t(1 + r), instrument, command, param) : b::effect(command, param);
    }
    return t;
}

void addTables(b::ModuleBuilder& m)
{
    m.synthTable(b::rampTable(-64, 2))   // 0: a saw, the base waveform
        .synthTable(b::rampTable(127, -4)) // 1: a falling envelope
        .synthTable(b::rampTable(-100, 3)) // 2: a rising curve for the LFO
        .synthTable(b::constantTable(40));  // 3: flat, for MOD
}

b::ModuleBuilder oneSynthModule(b::Synth synth)
{
    b::ModuleBuilder m;
    addTables(m);
    m.synth(1, synth);
    b::Track t{};
    t[0] = b::note(13, 1);
    t[8] = b::note(20, 1);
    t[12] = b::note(25, 1, 14, 0); // ADSR restart without a new start
    m.track(1, t);
    m.step({b::Entry{1}, b::Entry{1, 0, 7}, b::Entry{}, b::Entry{}});
    m.step({b::Entry{1, 0, 12}, b::Entry{}, b::Entry{1, 0, -5}, b::Entry{}});
    return m;
}

std::string numbered(const char* prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s-%02d.vlm", prefix, n);
    return text;
}

} // namespace

b::ModuleBuilder allFeatures(b::Version version)
{
    b::ModuleBuilder m;
    m.name("all features").version(version);
    addTables(m);
    m.sample(1, loopedSample());
    m.sample(2, b::Sample{.name = "shot", .data = squareWave(96, 8, 60), .volume = 40});

    b::Synth once = busySynth();
    once.adsrControl = 1, once.adsrSpeed = 2, once.adsrLength = 30;
    once.lfoControl = 1, once.egControl = 1, once.modControl = 1;
    once.fxControl = 4, once.fxSpeed = 3; // towards the table after table 3: past the tables
    once.waveTable = 3;
    b::Synth inverted = busySynth();
    inverted.fxControl = 2, inverted.waveTable = 2, inverted.waveLength = 8;
    m.synth(3, busySynth()).synth(4, once).synth(5, inverted);
    m.sample(6, b::Sample{.name = "empty", .data = {}}); // length 0 between two samples
    m.sample(7, b::Sample{.name = "tail", .data = squareWave(64, 32, 100), .loopLengthWords = 32, .volume = 64});

    b::Track low{}, high{}, mixed{};
    for (uint8_t command = 0; command < 8; ++command) {
        low[size_t(command) * 2] = b::note(int8_t(1 + command), 1, command, uint8_t(0x21 + command));
        high[size_t(command) * 2] = b::note(int8_t(13 + command), 3, uint8_t(8 + command), uint8_t(0x13 * command));
    }
    low[4] = b::note(5, 2, 2, 3);        // speed 3
    low[14] = b::note(12, 7, 2, 6);      // back to speed 6
    low[15] = b::note(-20, 2, 4, 0xFF);  // a note without a period, bent down
    high[1] = b::note(40, 4, 13, 0x24);  // FX toggle on a note
    high[3] = b::note(48, 5, 10, 0x11);  // both transpositions masked
    for (size_t r = 0; r < 16; r += 3)
        mixed[r] = b::note(int8_t(10 + r), uint8_t(3 + r % 3), 11, uint8_t(r % 7));
    mixed[15] = b::effect(7, 1); // jump back to step 1
    m.track(1, low).track(2, high).track(3, mixed);

    m.step({b::Entry{1}, b::Entry{2}, b::Entry{3}, b::Entry{}});
    m.step({b::Entry{2, 1, 12}, b::Entry{1, 0, -12}, b::Entry{3, 2, 0}, b::Entry{1, 0, 5}});
    m.step({b::Entry{3}, b::Entry{}, b::Entry{2, -1, 0}, b::Entry{1, 5, 3}});
    return m;
}

std::vector<Seed> seedModules()
{
    std::vector<Seed> seeds;
    seeds.push_back({"all-v3.vlm", allFeatures(b::Version::V3).build()});
    seeds.push_back({"all-v2.vlm", allFeatures(b::Version::V2).build()});
    seeds.push_back({"all-kvrn.vlm", allFeatures(b::Version::KVRN).build()});

    for (uint8_t command = 0; command < 16; ++command) {
        b::ModuleBuilder m;
        addTables(m);
        m.sample(1, loopedSample()).synth(2, busySynth());
        m.track(1, effectTrack(1, command)).track(2, effectTrack(2, command));
        m.step({b::Entry{1}, b::Entry{2}, b::Entry{1, 1, 0}, b::Entry{2, 0, 12}});
        m.step({b::Entry{2}, b::Entry{1, 0, -3}, b::Entry{}, b::Entry{1}});
        seeds.push_back({numbered("effect", command), m.build()});
    }

    // One synth unit at a time, repeating on voice 0 and 1, running once on 2.
    const char* units[] = {"adsr", "lfo", "eg", "fx", "mod"};
    for (int unit = 0; unit < 5; ++unit) {
        b::Synth s;
        s.adsrControl = unit == 0 ? 2 : 0, s.adsrTable = 1, s.adsrLength = 40, s.adsrSpeed = 1;
        s.lfoControl = unit == 1 ? 2 : 0, s.lfoTable = 2, s.lfoDepth = 3, s.lfoLength = 64, s.lfoDelay = 1;
        s.egControl = unit == 2 ? 2 : 0, s.egTable = 1, s.egLength = 64, s.egDelay = 1;
        s.fxControl = unit == 3 ? 1 : 0, s.fxSpeed = 1;
        s.modControl = unit == 4 ? 2 : 0, s.modTable = 2, s.modLength = 100, s.modDelay = 1;
        seeds.push_back({std::string("unit-") + units[unit] + ".vlm", oneSynthModule(s).build()});
    }

    for (uint8_t type = 0; type <= 6; ++type) {
        b::Synth s = busySynth();
        s.adsrControl = 0, s.lfoControl = 0, s.egControl = 0, s.modControl = 0;
        s.fxControl = type, s.fxSpeed = 3, s.waveTable = 2;
        seeds.push_back({numbered("fx", type), oneSynthModule(s).build()});
    }

    {
        b::ModuleBuilder m;
        m.name("no steps").sample(1, loopedSample());
        seeds.push_back({"no-steps.vlm", m.build()});
    }
    {
        b::ModuleBuilder m;
        m.name("track 0").sample(1, loopedSample());
        m.step({b::Entry{}, b::Entry{}, b::Entry{}, b::Entry{}});
        seeds.push_back({"track-zero.vlm", m.build()});
    }
    {
        // The loop starts and ends past the sample's bytes, into the next sample and beyond.
        b::ModuleBuilder m;
        m.sample(1, b::Sample{.name = "short", .data = squareWave(64, 8, 70), .loopStart = 50,
                              .loopLengthWords = 200});
        m.sample(2, b::Sample{.name = "long word", .data = squareWave(32, 4, 70), .lengthWords = 0x7FFF});
        b::Track t{};
        t[0] = b::note(1, 1);
        t[4] = b::note(25, 2);
        m.track(1, t).step({b::Entry{1}, b::Entry{1, 1, 0}, b::Entry{}, b::Entry{}});
        seeds.push_back({"loop-past-sample.vlm", m.build()});
    }
    {
        // Table numbers far beyond the tables there are.
        b::Synth s = busySynth();
        s.waveTable = 255, s.adsrTable = 200, s.lfoTable = 254, s.egTable = 255, s.modTable = 128;
        s.fxControl = 4;
        b::ModuleBuilder m = oneSynthModule(s);
        m.trailer({0xDE, 0xAD, 0xBE, 0xEF});
        seeds.push_back({"far-tables.vlm", m.build()});
    }
    return seeds;
}

} // namespace tamzel::seeds
