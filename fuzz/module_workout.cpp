// The module workout shared by the fuzz targets and the hostile-file tests.
#include "fuzz/module_workout.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "module/module.h"
#include "audio/capture_audio_device.h"
#include "audio/mixer.h"
#include "replay/playback.h"
#include "replay/sequencer.h"
#include "replay/player_listener.h"
#include "replay/song_length.h"

namespace tamzel::workout {

namespace {

// Turns a module into comparable text and drives it through a length scan and playback, reporting
// the first thing that goes wrong. describeModule gathers the header fields and then one line per
// instrument number through Text. exercise takes that text before playback and again after it, so
// a field that playing altered shows up as a difference between two strings. In between, it scans
// the pass length if the sequence is short enough, then renders stereo and mono on the same
// Module. The checks return an empty string for success, and the first failure ends the run.
class Text {
public:
    Text& add(std::string_view key, uint64_t value)
    {
        out_ += key;
        out_ += '=';
        out_ += std::to_string(value);
        out_ += ' ';
        return *this;
    }
    Text& line()
    {
        out_ += '\n';
        return *this;
    }
    // Moves the buffer out, so this is the last call on a Text whose contents matter.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A query that returns false adds no keys, so whether an instrument has a unit at all is part of
// the comparison, not only the unit's values.
void describeInstrument(Text& t, const Module& m, int16_t n)
{
    // The cast keeps -1 from widening to a 64-bit value: it prints as 65535.
    t.add("instrument", uint64_t(uint16_t(n))).add("synth", m.isSynth(n)).add("volume", m.instrumentVolume(n));
    uint16_t length = 0, loopStart = 0, loopLength = 0, volume = 0;
    uint64_t data = 0;
    if (m.sampleInfo(n, length, loopStart, loopLength, volume, data))
        t.add("length", length).add("loopStart", loopStart).add("loopLength", loopLength).add("volume", volume)
            .add("data", data);
    uint16_t waveLength = 0;
    uint64_t waveform = 0;
    if (m.waveformInfo(n, waveLength, waveform))
        t.add("waveLength", waveLength).add("waveform", waveform);
    // These variables are shared by the queries below; each is printed only after its own query
    // succeeded, so a value left by an earlier one is not reported.
    uint8_t table = 0, speed = 0, depth = 0;
    uint16_t unitLength = 0;
    if (m.adsrInfo(n, table, unitLength, speed))
        t.add("adsr", table).add("len", unitLength).add("speed", speed);
    if (m.lfoInfo(n, table, unitLength, speed, depth))
        t.add("lfo", table).add("len", unitLength).add("speed", speed).add("depth", depth);
    if (m.egInfo(n, table, unitLength, speed))
        t.add("eg", table).add("len", unitLength).add("speed", speed);
    if (m.modInfo(n, table, unitLength, speed))
        t.add("mod", table).add("len", unitLength).add("speed", speed);
    uint8_t a = 0, b = 0, c = 0, d = 0, e = 0;
    if (m.fxInfo(n, a, b))
        t.add("fxTable", a).add("fxSpeed", b);
    if (m.controlInfo(n, a, b, c, d, e))
        t.add("adsrControl", a).add("lfoControl", b).add("egControl", c).add("fxControl", d).add("modControl", e);
    if (m.delayInfo(n, a, b, c, d))
        t.add("egDelay", a).add("lfoDelay", b).add("fxDelay", c).add("modDelay", d);
    if (n >= 1 && n <= instrumentCount) {
        const Instrument& i = m.instrument(n);
        // The name as the summary shows it: at most 24 bytes, up to a zero.
        const auto& name = i.sample.sampleName;
        t.add("nameLength", i.isSynth ? 0 : strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
    }
    t.line();
}

} // namespace

std::string describeModule(const Module& m)
{
    Text t;
    t.add("parsed", m.parsed()).add("nameLength", std::strlen(m.name())).add("length", m.length())
        .add("synthTableCount", m.synthTableCount()).add("trackCount", m.trackCount())
        .add("tracks", m.tracks()).add("synthTables", m.synthTables()).add("samples", m.samples())
        .add("version", uint64_t(m.versionFound())).line();
    std::string text = t.take();
    text.append(m.name());
    text += '\n';
    // Goes past both ends of the valid 1 to instrumentCount on purpose, so the queries must also
    // cope with -1, 0 and one number too many.
    for (int16_t n = -1; n <= instrumentCount + 1; ++n) {
        Text i;
        describeInstrument(i, m, n);
        text += i.take();
    }
    return text;
}

namespace {

// With 4 steps, 0 to 3 pass while -1 and 4 fail.
bool stepInRange(int32_t step, uint16_t length)
{
    // With no steps, stepping back gives -1 and everything else gives 0.
    if (length == 0)
        return step == 0 || step == -1;
    return step >= 0 && step < int32_t(length);
}

bool mixed(int tick, const Limits& limits)
{
    return limits.mixedTicks < 0 || tick < limits.mixedTicks || limits.mixEvery <= 1 || tick % limits.mixEvery == 0;
}

// Watches the rows the render reads for the end of the first pass, by the
// rule the song-length scan follows: the tick that reads row 0 of a step the
// pass has entered at row 0 before.
class PassEnd : public PlayerListener {
public:
    explicit PassEnd(uint16_t length) : entered_(length) {}
    void showStepAndPosition(uint32_t step, uint32_t position) override
    {
        if (position != 0 || step >= entered_.size() || ended_)
            return;
        if (entered_[step])
            ended_ = true;
        entered_[step] = true;
    }
    void drawWaveform(int16_t, const uint8_t*) override {}
    bool ended() const { return ended_; }

private:
    std::vector<bool> entered_;
    bool ended_ = false;
};

struct Rendered {
    std::string failed;
    std::optional<uint64_t> passTicks; // when the first pass ended within the render
};

// Playback's tick as the offline renderer drives it (a sequencer and a Mixer
// on the capture device), with the choice of a tick of the sequencer alone.
class Driver : private CaptureSink {
public:
    Driver(Module& module, bool stereo)
        : module_(module), stereo_(stereo), mixer_(&module, makeCaptureAudioDevice(this)), sequencer_(module)
    {
    }
    StartResult start() { return openForPlayback(&module_, &mixer_, stereo_); }
    // The bytes the tick's frame gave.
    size_t mixedTick(PlayerListener& listener)
    {
        fill_ = 0;
        playTick(sequencer_, mixer_, &listener);
        return fill_;
    }
    void sequencerTick(PlayerListener& listener)
    {
        if (const TickReport report = sequencer_.tick(mixer_); report.rowRead)
            listener.showStepAndPosition(report.step, report.position);
    }
    const Sequencer& sequencer() const { return sequencer_; }
    size_t frameLength() const { return stereo_ ? Mixer::frameBufferSize : size_t(Mixer::frameSamples); }

private:
    void append(const uint8_t*, size_t length) override { fill_ += length; }

    Module& module_;
    bool stereo_;
    Mixer mixer_;
    Sequencer sequencer_;
    size_t fill_ = 0;
};

// Renders up to `ticks` ticks; with `afterPass` not -1, ends that many ticks
// after the first pass when that comes earlier.
Rendered render(Module& module, bool stereo, int ticks, int afterPass, const Limits& limits)
{
    const char* mode = stereo ? "stereo" : "mono";
    PassEnd pass(module.length());
    Driver driver(module, stereo);
    Rendered out;
    if (const StartResult started = driver.start(); started != StartResult::Started) {
        out.failed = std::string(mode) + " could not start: " + std::string(startResultText(started));
        return out;
    }
    for (int tick = 0; tick < ticks; ++tick) {
        if (!mixed(tick, limits)) {
            driver.sequencerTick(pass);
        } else if (const size_t bytes = driver.mixedTick(pass); bytes != driver.frameLength()) {
            out.failed = std::string(mode) + " tick " + std::to_string(tick) + " gave " + std::to_string(bytes) +
                         " bytes";
            return out;
        }
        const int32_t step = driver.sequencer().step(), row = driver.sequencer().position();
        if (!stepInRange(step, module.length())) {
            out.failed = std::string(mode) + " step " + std::to_string(step) + " outside the sequence";
            return out;
        }
        if (row < 0 || row > 15) {
            out.failed = std::string(mode) + " row " + std::to_string(row);
            return out;
        }
        if (pass.ended() && !out.passTicks) {
            out.passTicks = uint64_t(tick);
            if (afterPass >= 0 && tick + afterPass < ticks)
                ticks = tick + afterPass;
        }
    }
    return out;
}

} // namespace

std::string exercise(Module& module, Limits limits)
{
    if (!module.parsed())
        return "module not parsed";
    const std::string before = describeModule(module);
    const Rendered stereo = render(module, true, limits.ticks, limits.ticksAfterPass, limits);
    if (!stereo.failed.empty())
        return stereo.failed;
    // The scan runs the sequencer alone; where the render saw the pass end it
    // must find the same tick. Long songs are scanned only when the render
    // saw their end, so the scan costs no more than the render did.
    const bool shortSong = limits.ticksAfterPass < 0 || stereo.passTicks || module.length() == 0;
    if (module.length() <= limits.maxScannedSteps && shortSong) {
        const uint64_t pass = songPassTicks(module);
        if (module.length() == 0 && pass != 0)
            return "a module with no steps lasts " + std::to_string(pass) + " ticks";
        if (stereo.passTicks && pass != *stereo.passTicks)
            return "the scan found a pass of " + std::to_string(pass) + " ticks, the render one of " +
                   std::to_string(*stereo.passTicks);
        if (!stereo.passTicks && module.length() != 0 && pass < uint64_t(limits.ticks))
            return "the scan found a pass of " + std::to_string(pass) + " ticks, the render none in " +
                   std::to_string(limits.ticks);
    }
    const int monoTicks = limits.monoTicks < 0 ? limits.ticks : limits.monoTicks;
    if (const Rendered mono = render(module, false, monoTicks, -1, limits); !mono.failed.empty())
        return mono.failed;
    // Playing starts with a second parse; neither it nor the replay may change the module.
    if (describeModule(module) != before)
        return "playing changed the module's fields";
    return {};
}

} // namespace tamzel::workout
