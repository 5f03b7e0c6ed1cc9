// The module workout shared by the fuzz targets and the hostile-file tests.
#include "fuzz/module_workout.h"

#include <cstring>
#include <string_view>

#include "module/module.h"
#include "replay/offline_renderer.h"
#include "replay/song_length.h"

namespace tamzel::workout {

namespace {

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
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

void describeInstrument(Text& t, const Module& m, int16_t n)
{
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
    for (int16_t n = -1; n <= instrumentCount + 1; ++n) {
        Text i;
        describeInstrument(i, m, n);
        text += i.take();
    }
    return text;
}

namespace {

bool stepInRange(int32_t step, uint16_t length)
{
    // With no steps, stepping back gives -1 and everything else gives 0.
    if (length == 0)
        return step == 0 || step == -1;
    return step >= 0 && step < int32_t(length);
}

std::string render(Module& module, bool stereo, int ticks)
{
    const char* mode = stereo ? "stereo" : "mono";
    OfflineRenderer renderer(module, stereo);
    if (const StartResult started = renderer.start(); started != StartResult::Started)
        return std::string(mode) + " could not start: " + std::string(startResultText(started));
    for (int tick = 0; tick < ticks; ++tick) {
        const auto frame = renderer.renderTick();
        if (frame.size() != renderer.frameLength())
            return std::string(mode) + " tick " + std::to_string(tick) + " gave " + std::to_string(frame.size()) +
                   " bytes";
        if (!stepInRange(renderer.step(), module.length()))
            return std::string(mode) + " step " + std::to_string(renderer.step()) + " outside the sequence";
        if (renderer.position() < 0 || renderer.position() > 15)
            return std::string(mode) + " row " + std::to_string(renderer.position());
    }
    return {};
}

} // namespace

std::string exercise(Module& module, Limits limits)
{
    if (!module.parsed())
        return "module not parsed";
    const std::string before = describeModule(module);
    if (module.length() <= limits.maxScannedSteps) {
        const uint64_t pass = songPassTicks(module);
        if (module.length() == 0 && pass != 0)
            return "a module with no steps lasts " + std::to_string(pass) + " ticks";
    }
    if (std::string failed = render(module, true, limits.ticks); !failed.empty())
        return failed;
    if (std::string failed = render(module, false, limits.ticks); !failed.empty())
        return failed;
    // Playing starts with a second parse; neither it nor the replay may change the module.
    if (describeModule(module) != before)
        return "playing changed the module's fields";
    return {};
}

} // namespace tamzel::workout
