// Writes examples/demo.vlm, the bundled demo tune: about a minute in A minor
// at 125 beats a minute (speed 6, one 16-row step a bar), for drums, bass, a
// chord pad or plucked arpeggio, and a lead. Every sound is made here: the
// drum and pluck samples are synthesised, the other instruments are synths.
//
// The output must come out byte for byte the same on every machine, since the
// build compares it with the committed file. So the synthesis uses only
// additions, multiplications, divisions and rounding (which IEEE arithmetic
// fixes exactly), a sine of our own and a fixed noise generator; no libm
// transcendental functions and no standard random distributions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/module_builder.h"

using namespace tamzel::builder;

namespace {

// --- Deterministic arithmetic -------------------------------------------------

constexpr double pi = 3.14159265358979323846;

// Taylor series after reduction to -pi..pi: exact to about 1e-9 there.
double sine(double x)
{
    x -= 2 * pi * double(static_cast<long long>(x / (2 * pi) + (x >= 0 ? 0.5 : -0.5)));
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 10; ++n) {
        term *= -x2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// Per-sample factor of an exponential decay with the time constant
// `samples`; 1 - 1/samples is close enough to e^(-1/samples) for sound.
double decayFactor(double samples) { return 1.0 - 1.0 / samples; }

// xorshift32: the same white noise everywhere, in -1..1.
class Noise {
public:
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483647.5 - 1.0;
    }

private:
    uint32_t state_ = 0x2545F491u;
};

int8_t toByte(double value)
{
    const double scaled = value * 127.0;
    const long rounded = scaled >= 0 ? long(scaled + 0.5) : -long(-scaled + 0.5);
    return int8_t(rounded > 127 ? 127 : rounded < -128 ? -128 : rounded);
}

// --- Samples ------------------------------------------------------------------
// The drums are made at 32768 bytes a second, the rate of note C-4 (period
// 107), and are always played at that note unless a fill bends them.
constexpr double drumRate = 32768.0;

Sample makeSample(std::string name, std::vector<double> wave, uint16_t volume)
{
    if (wave.size() % 2 != 0)
        wave.push_back(0.0); // lengths are whole words
    Sample s;
    s.name = std::move(name);
    for (double v : wave)
        s.data.push_back(toByte(v));
    s.volume = volume;
    return s;
}

// A sine that falls from 160 Hz to 45 Hz, with a short click of noise on top.
Sample kick()
{
    std::vector<double> wave;
    Noise noise;
    double phase = 0, amp = 1.0, sweep = 1.0;
    const double ampDecay = decayFactor(0.16 * drumRate);
    const double sweepDecay = decayFactor(0.035 * drumRate);
    for (int i = 0; i < int(0.30 * drumRate); ++i) {
        const double freq = 45.0 + 115.0 * sweep;
        const double click = i < 40 ? 0.4 * noise.next() * double(40 - i) / 40.0 : 0.0;
        wave.push_back(amp * (0.95 * sine(phase) + click));
        phase += 2 * pi * freq / drumRate;
        amp *= ampDecay;
        sweep *= sweepDecay;
    }
    return makeSample("kick", wave, 64);
}

// A short 190 Hz body under a longer burst of brightened noise.
Sample snare()
{
    std::vector<double> wave;
    Noise noise;
    double phase = 0, body = 1.0, rattle = 1.0, previous = 0;
    const double bodyDecay = decayFactor(0.03 * drumRate);
    const double rattleDecay = decayFactor(0.065 * drumRate);
    for (int i = 0; i < int(0.22 * drumRate); ++i) {
        const double n = noise.next();
        const double bright = n - 0.5 * previous; // tilts the noise up
        previous = n;
        wave.push_back(0.5 * body * sine(phase) + 0.62 * rattle * bright);
        phase += 2 * pi * 190.0 / drumRate;
        body *= bodyDecay;
        rattle *= rattleDecay;
    }
    return makeSample("snare", wave, 54);
}

// Differenced noise (mostly above 8 kHz) with a fast or a slow decay.
Sample hat(std::string name, double seconds, double decaySeconds, uint16_t volume)
{
    std::vector<double> wave;
    Noise noise;
    double amp = 1.0, previous = 0;
    const double decay = decayFactor(decaySeconds * drumRate);
    for (int i = 0; i < int(seconds * drumRate); ++i) {
        const double n = noise.next();
        wave.push_back(0.55 * amp * (n - previous));
        previous = n;
        amp *= decay;
    }
    return makeSample(std::move(name), wave, volume);
}

// A plucked string: 32 bytes a cycle, so it plays at the same pitch as a
// 32-byte synth waveform on the same note. Higher partials die away first.
Sample pluck()
{
    constexpr int cycle = 32;
    constexpr int partials = 10;
    std::vector<double> wave(cycle * 320, 0.0);
    for (int k = 1; k <= partials; ++k) {
        double amp = 0.55 / double(k);
        const double decay = decayFactor(3000.0 / double(k));
        for (size_t i = 0; i < wave.size(); ++i) {
            wave[i] += amp * sine(2 * pi * double(k) * double(i) / cycle + 0.3 * double(k));
            amp *= decay;
        }
    }
    // A soft attack of two cycles keeps the start from clicking.
    for (int i = 0; i < 2 * cycle; ++i)
        wave[size_t(i)] *= double(i) / (2.0 * cycle);
    return makeSample("pluck", wave, 50);
}

// --- Synth tables -------------------------------------------------------------
// Tables are stored signed; the replay reads them as value + 128, so a curve
// value of 127 means full scale (255) and -128 means nothing (0).

SynthTable waveTable(double (*shape)(double), double amplitude)
{
    SynthTable t{};
    for (size_t i = 0; i < 32; ++i)
        t[i] = toByte(amplitude * shape(double(i) / 32.0));
    return t;
}

// A curve given as unsigned levels 0..255, the way the units use them.
SynthTable curve(const std::vector<int>& levels)
{
    if (levels.size() > 64)
        throw std::logic_error("a curve of one table holds at most 64 levels");
    SynthTable t{};
    for (size_t i = 0; i < levels.size(); ++i)
        t[i] = int8_t(levels[i] - 128);
    for (size_t i = levels.size(); i < t.size(); ++i)
        t[i] = int8_t(levels.back() - 128);
    return t;
}

std::vector<int> ramp(int from, int to, int count)
{
    std::vector<int> levels;
    for (int i = 0; i < count; ++i)
        levels.push_back(from + (to - from) * i / (count - 1));
    return levels;
}

// Periodic shapes over one cycle, phase 0..1.
double sawMidJump(double p) { return p < 0.5 ? 2 * p : 2 * p - 2; } // jump half-way
double saw(double p) { return 2 * p - 1; }
double square(double p) { return p < 0.5 ? 1 : -1; }
double triangle(double p) { return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4; }
double flute(double p) { return 0.85 * sine(2 * pi * p) + 0.15 * sine(4 * pi * p); }

enum Table : uint8_t {
    bassWave,    // bass: smoothing (FX 1) rounds off the jump note by note
    bassEnvelope,
    leadWave,    // lead: a square whose leading stretch the EG inverts (PWM)
    leadEnvelope,
    leadPulseWidth,
    leadVibrato,
    padWave,     // pad: morphs (FX 4) from this triangle ...
    padTarget,   // ... towards this saw, the table right after it
    padEnvelope,
    padShimmer,  // MOD: moves the pad waveform's last byte slowly
    fluteWave,
    fluteEnvelope,
};

std::vector<SynthTable> synthTables()
{
    std::vector<SynthTable> t;
    t.push_back(waveTable(sawMidJump, 0.88));
    t.push_back(curve({255, 235, 215, 195, 180, 165, 150, 140, 130, 120, 112, 105, 100}));
    t.push_back(waveTable(square, 0.78));
    t.push_back(curve({200, 255, 245, 235, 225, 215, 205, 200}));
    {
        // The inverted stretch swings between 3 and 13 bytes of 32 and back:
        // pulse widths from 41% down to 9%; the EG uses level / 8.
        std::vector<int> levels;
        for (int i = 0; i < 64; ++i) {
            const int n = i < 32 ? 3 + 10 * i / 31 : 3 + 10 * (63 - i) / 31;
            levels.push_back(8 * n + 4);
        }
        t.push_back(curve(levels));
    }
    {
        // Eight steps a cycle: 6.25 Hz at one step a tick.
        SynthTable v{};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = toByte(sine(2 * pi * double(i) / 8.0));
        t.push_back(v);
    }
    // FX 4 moves each byte one step a tick and steps past its target on the
    // wrap-around side, so both pad shapes keep clear of 0 and 255.
    t.push_back(waveTable(triangle, 0.80));
    t.push_back(waveTable(saw, 0.80));
    t.push_back(curve(ramp(70, 255, 24)));
    {
        SynthTable m{};
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = toByte(0.45 * sine(2 * pi * double(i) / 64.0));
        t.push_back(m);
    }
    t.push_back(waveTable(flute, 0.80));
    {
        std::vector<int> levels = ramp(40, 235, 24);
        const std::vector<int> settle = ramp(230, 205, 8);
        levels.insert(levels.end(), settle.begin(), settle.end());
        t.push_back(curve(levels));
    }
    return t;
}

// --- Instruments --------------------------------------------------------------

enum Instrument : uint8_t { kickDrum = 1, snareDrum, closedHat, openHat, pluckedString, bass, lead, pad, flutePipe };

Synth bassSynth()
{
    Synth s;
    s.waveTable = bassWave;
    s.adsrControl = 1, s.adsrTable = bassEnvelope, s.adsrLength = 13, s.adsrSpeed = 1;
    s.fxControl = 1, s.fxSpeed = 2, s.fxDelay = 1; // smooth every second tick
    s.volume = 60;
    return s;
}

Synth leadSynth()
{
    Synth s;
    s.waveTable = leadWave;
    s.adsrControl = 1, s.adsrTable = leadEnvelope, s.adsrLength = 8, s.adsrSpeed = 1;
    s.egControl = 2, s.egTable = leadPulseWidth, s.egLength = 64, s.egSpeed = 1;
    // Vibrato only on notes held past half a second.
    s.lfoControl = 2, s.lfoTable = leadVibrato, s.lfoDepth = 40, s.lfoLength = 8, s.lfoDelay = 25, s.lfoSpeed = 1;
    s.volume = 32;
    return s;
}

Synth padSynth()
{
    Synth s;
    s.waveTable = padWave;
    s.adsrControl = 1, s.adsrTable = padEnvelope, s.adsrLength = 24, s.adsrSpeed = 1;
    s.fxControl = 4, s.fxSpeed = 1, s.fxDelay = 10;
    s.modControl = 2, s.modTable = padShimmer, s.modLength = 64, s.modSpeed = 3;
    s.volume = 56;
    return s;
}

Synth fluteSynth()
{
    Synth s;
    s.waveTable = fluteWave;
    s.adsrControl = 1, s.adsrTable = fluteEnvelope, s.adsrLength = 32, s.adsrSpeed = 1;
    s.volume = 50;
    return s;
}

// --- Track notation -----------------------------------------------------------
// A track is 16 cells separated by spaces, one a row:
//   .          nothing
//   A-2, C#3   a note: name, '-' or '#', octave 0..4; C-2 is note 13 (period
//              428), where a 32-byte synth waveform sounds at 256 Hz
//   K S H O    in drum tracks: kick, snare, closed and open hat at C-4;
//              S=A-3 plays the snare at another note
//   +EPP       an effect, hex command and parameter, alone or after a note:
//              +100 cuts the voice (volume 0), +937 holds a minor chord as
//              an arpeggio, +618 vibrato, +8FD slides up, +F00 takes a note
//              without restarting it, +700 jumps back to the start.

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

int8_t noteNumber(std::string_view name)
{
    static constexpr int semitone[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (name.size() != 3 || name[0] < 'A' || name[0] > 'G' || (name[1] != '-' && name[1] != '#') || name[2] < '0' ||
        name[2] > '4')
        throw std::invalid_argument("not a note: " + std::string(name));
    const int pitch = semitone[name[0] - 'A'] + (name[1] == '#' ? 1 : 0);
    return int8_t(12 * (name[2] - '0' - 1) + pitch + 1);
}

Row cell(std::string_view text, uint8_t instrument, bool drums)
{
    Row row;
    if (text == ".")
        return row;
    const size_t plus = text.find('+');
    std::string_view sound = text.substr(0, plus);
    if (plus != std::string_view::npos) {
        const std::string_view fx = text.substr(plus + 1);
        if (fx.size() != 3)
            throw std::invalid_argument("not an effect: " + std::string(text));
        row.effect = uint8_t(hexDigit(fx[0]));
        row.param = uint8_t(hexDigit(fx[1]) * 16 + hexDigit(fx[2]));
    }
    if (sound.empty())
        return row;
    if (drums) {
        static constexpr std::string_view kit = "KSHO";
        const size_t k = kit.find(sound[0]);
        if (k == std::string_view::npos)
            throw std::invalid_argument("not a drum: " + std::string(text));
        if (sound.size() != 1 && !(sound.size() == 5 && sound[1] == '='))
            throw std::invalid_argument("not a drum: " + std::string(text));
        row.instrument = uint8_t(kickDrum + k);
        row.note = noteNumber(sound.size() == 5 ? sound.substr(2) : "C-4");
        return row;
    }
    row.note = noteNumber(sound);
    row.instrument = instrument;
    return row;
}

Track parseTrack(std::string_view text, uint8_t instrument, bool drums)
{
    Track track{};
    size_t row = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(' ', at), text.size());
        if (row == track.size())
            throw std::invalid_argument("more than 16 rows: " + std::string(text));
        track[row++] = cell(text.substr(at, end - at), instrument, drums);
        at = end;
    }
    if (row != track.size())
        throw std::invalid_argument("fewer than 16 rows: " + std::string(text));
    return track;
}

Track melody(uint8_t instrument, std::string_view text) { return parseTrack(text, instrument, false); }
Track drums(std::string_view text) { return parseTrack(text, 0, true); }

// --- The tune -----------------------------------------------------------------

// Chords by the transposition that moves a track written on A to their root.
struct Chord {
    int8_t transpose;
    bool minor;
};
constexpr Chord Am{0, true}, F{-4, false}, C{3, false}, G{-2, false}, Dm{-7, true}, Em{-5, true}, E{-5, false};

enum TrackNo : uint16_t {
    rest = 1,
    // drums (voice 0)
    drumsIntro, drumsIntroKick, drumsMain, drumsB, drumsFill, drumsBreak, drumsBuild, drumsEnd,
    // bass (voice 1), written on A
    bassIntro, bassA, bassB, bassBreak,
    // pad and pluck (voice 2), written on A
    padHoldMinor, padHoldMajor, padPumpMinor, padPumpMajor, padEnd, pluckMinor, pluckMajor,
    // lead (voice 3)
    leadA1, leadA2, leadA3, leadA4, leadA7, leadA8, leadA7b, leadA8b,
    leadB1, leadB2, leadB3, leadB4, leadB5, leadB6, leadB7, leadB8,
    fluteF1, fluteF2, fluteF3, fluteF4,
};

void addTracks(ModuleBuilder& b)
{
    // Silences a voice that the step before left sounding.
    b.track(rest, melody(0, "+100 . . . . . . . . . . . . . . ."));
    // Its row 0 sets the speed back after the closing ritardando.
    b.track(drumsIntro, drums("H+206 . H+114 . H . H+114 . H . H+114 . H . O H+114"));
    b.track(drumsIntroKick, drums("K . H . K . H . K . H . K . O ."));
    b.track(drumsMain, drums("K . H . S . H K K . O . S . H H+118"));
    b.track(drumsB, drums("K . H K S . H . H K K . S . O ."));
    b.track(drumsFill, drums("K . H . S . H . K . S S=A-3 S=B-3 S=C-4 S=C#4 S=D-4"));
    b.track(drumsBreak, drums("H . . . H+114 . . . H . . . H+114 . O+120 ."));
    b.track(drumsBuild, drums("S+110 . S+114 . S+118 . S+11C . S+120 S+124 S+128 S+12C S+130 S+134 S+138 S+13C"));
    b.track(drumsEnd, drums("K . H . S . H K K . S . S S=B-3 S=A-3 S=G-3"));

    // Root, octave and fifth only, so one line fits minor and major chords.
    b.track(bassIntro, melody(bass, "A-0 . . . . . . . A-0 . . . A-1 . . ."));
    b.track(bassA, melody(bass, "A-0 . A-0 A-1 +100 . A-0 A-1 A-0 . E-1 A-0 A-1 +100 A-0 E-1"));
    b.track(bassB, melody(bass, "A-0 . . A-0 . . A-1 . A-0 . . A-0 . . E-1 ."));
    b.track(bassBreak, melody(bass, "A-0 . . . . . . . . . . . A-1 . . ."));

    // One voice holds the chord as a fast arpeggio; +E.. restarts the swell
    // of its envelope on the beat without restarting the note.
    b.track(padHoldMinor, melody(pad, "A-1+937 . . . . . . . . . . . . . . ."));
    b.track(padHoldMajor, melody(pad, "A-1+947 . . . . . . . . . . . . . . ."));
    b.track(padPumpMinor, melody(pad, "A-1+937 . . . +E37 . . . +E37 . . . +E37 . . ."));
    b.track(padPumpMajor, melody(pad, "A-1+947 . . . +E47 . . . +E47 . . . +E47 . . ."));
    b.track(padEnd, melody(pad, "A-1+947 . . . +E47 . . . +E47 . . . +207 . +209 ."));
    b.track(pluckMinor, melody(pluckedString, "A-1 . E-2 . A-2 . C-2 . E-2 . A-1 . C-2 E-2 A-2 ."));
    b.track(pluckMajor, melody(pluckedString, "A-1 . E-2 . A-2 . C#2 . E-2 . A-1 . C#2 E-2 A-2 ."));

    // The hook, over Am F C G.
    b.track(leadA1, melody(lead, "A-2 . . C-3 . . E-3 . D-3 . C-3 . D-3 . E-3 ."));
    b.track(leadA2, melody(lead, "F-3 . . . E-3 . C-3 . . . A-2 . C-3 . . ."));
    b.track(leadA3, melody(lead, "G-3 . . E-3 . . C-3 . E-3 . . G-3 . . A-3 ."));
    b.track(leadA4, melody(lead, "G-3 . . . . . . . +801 . . . D-3 . B-2 ."));
    b.track(leadA7, melody(lead, "G-3 . . E-3 . . G-3 . C-4 . . . B-3 . G-3 ."));
    b.track(leadA8, melody(lead, "A-3 . . G-3 . . D-3 . . . . . B-2 . D-3 ."));
    b.track(leadA7b, melody(lead, "G-3 . . E-3 . . G-3 . E-3+037 +037 +037 . B-3 . G-3 ."));
    b.track(leadA8b, melody(lead, "B-2 . D-3 . G-3 . . . . . . . +801 . . +700"));

    // The middle part, over Dm Em F G Dm Em F E, with slides into notes.
    b.track(leadB1, melody(lead, "F-3 . . E-3 . . D-3 . A-2 . . . D-3 . F-3 ."));
    b.track(leadB2, melody(lead, "G-3 . . . . . E-3 . B-2 . E-3 . G-3+8FD A-3+F00 . ."));
    b.track(leadB3, melody(lead, "A-3 . . . . . . . G-3 . F-3 . E-3 . F-3 ."));
    b.track(leadB4, melody(lead, "D-3 . . G-3 . . B-3 . . . . . +802 . . ."));
    b.track(leadB5, melody(lead, "F-3 . E-3 . D-3 . E-3 . F-3 . A-3 . G-3 . F-3 ."));
    b.track(leadB6, melody(lead, "D-3+8FD E-3+F00 . . . . . . G-3 . . . B-3 . . ."));
    b.track(leadB7, melody(lead, "C-4 . . . . . A-3 . . . F-3 . . . A-3 ."));
    b.track(leadB8, melody(lead, "G#3 . . . B-3 . . . G#3 . . . E-3 . . ."));

    // The breakdown: long notes on a soft flute, vibrato coming in late.
    b.track(fluteF1, melody(flutePipe, "E-3 . . . . . +618 . . . . . D-3 . C-3 ."));
    b.track(fluteF2, melody(flutePipe, "A-2 . . . . . +618 . . . . . . . C-3 ."));
    b.track(fluteF3, melody(flutePipe, "E-3 . . . . . +618 . . . . . D-3+8FD E-3+F00 . G-3"));
    b.track(fluteF4, melody(flutePipe, "G-3 . . . . . +618 . . . . . +803 . . ."));
}

// Voices 0 and 3 play on the left, 1 and 2 on the right. The bass and chord
// tracks always follow the chord; the lead voice does when it plays one too.
void addStep(ModuleBuilder& b, uint16_t drumTrack, uint16_t bassTrack, uint16_t chordTrack, uint16_t leadTrack, Chord chord,
             bool leadFollowsChord = false)
{
    b.step({Entry{drumTrack}, Entry{bassTrack, 0, chord.transpose}, Entry{chordTrack, 0, chord.transpose},
            Entry{leadTrack, 0, leadFollowsChord ? chord.transpose : int8_t(0)}});
}

void addSequence(ModuleBuilder& b)
{
    const Chord verse[] = {Am, F, C, G, Am, F, C, G};
    const uint16_t hookA[] = {leadA1, leadA2, leadA3, leadA4, leadA1, leadA2, leadA7, leadA8};
    const uint16_t hookB[] = {leadA1, leadA2, leadA3, leadA4, leadA1, leadA2, leadA7b, leadA8b};
    const Chord middle[] = {Dm, Em, F, G, Dm, Em, F, E};
    const uint16_t tune[] = {leadB1, leadB2, leadB3, leadB4, leadB5, leadB6, leadB7, leadB8};
    const uint16_t breakdown[] = {fluteF1, fluteF2, fluteF3, fluteF4};

    // Intro: the pad under plucked arpeggios, then bass and kick.
    addStep(b, drumsIntro, rest, padHoldMinor, pluckMinor, Am, true);
    addStep(b, drumsIntro, rest, padHoldMajor, pluckMajor, F, true);
    addStep(b, drumsIntroKick, bassIntro, padHoldMajor, pluckMajor, C, true);
    addStep(b, drumsFill, bassIntro, padHoldMajor, pluckMajor, G, true);
    // Verse: the hook twice.
    for (int i = 0; i < 8; ++i)
        addStep(b, i == 7 ? drumsFill : drumsMain, bassA, verse[i].minor ? padPumpMinor : padPumpMajor, hookA[i], verse[i]);
    // Middle: plucked arpeggios under a new tune.
    for (int i = 0; i < 8; ++i)
        addStep(b, i == 7 ? drumsFill : drumsB, bassB, middle[i].minor ? pluckMinor : pluckMajor, tune[i], middle[i]);
    // Breakdown: no kick, a snare roll into the last verse.
    for (int i = 0; i < 4; ++i)
        addStep(b, i == 3 ? drumsBuild : drumsBreak, bassBreak, verse[i].minor ? padHoldMinor : padHoldMajor,
                breakdown[i], verse[i]);
    // Last verse, slowing down in its final bar, then back to the start.
    for (int i = 0; i < 8; ++i)
        addStep(b, i == 7 ? drumsEnd : drumsMain, bassA,
                i == 7 ? padEnd : verse[i].minor ? padPumpMinor : padPumpMajor, hookB[i], verse[i]);
}

std::vector<uint8_t> demo()
{
    ModuleBuilder b;
    b.name("Tamzel demo: Northbound");
    for (const SynthTable& t : synthTables())
        b.synthTable(t);
    b.sample(kickDrum, kick());
    b.sample(snareDrum, snare());
    b.sample(closedHat, hat("closed hat", 0.06, 0.014, 30));
    b.sample(openHat, hat("open hat", 0.28, 0.10, 30));
    b.sample(pluckedString, pluck());
    b.synth(bass, bassSynth());
    b.synth(lead, leadSynth());
    b.synth(pad, padSynth());
    b.synth(flutePipe, fluteSynth());
    addTracks(b);
    addSequence(b);
    return b.build();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo OUT\n");
        return 2;
    }
    try {
        if (!writeFile(argv[1], demo())) {
            std::fprintf(stderr, "make-demo: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
