// Writes an SVG of the Amiga models' output stages as rendered: tones from
// 32 Hz to 5.9 kHz (one-cycle waves at chosen notes) through each model at
// 48 kHz, each tone's level over what the held byte alone gives, as dots,
// against the analog responses as lines. Usage: plot-amiga-responses OUT.svg
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/output_stage.h"
#include "replay/tables.h"
#include "tools/spectrum.h"
#include "tools/tone_module.h"

using namespace tamzel;
using namespace tamzel::tones;

namespace {

// The SVG text in main repeats the 720 and 420 as literals, and the caption's 360 and 412 follow
// from them, so a new picture size has to be changed there too.
constexpr double width = 720, height = 420, left = 60, right = 20, top = 20, bottom = 50;
constexpr double lowHz = 20, highHz = 10000, lowDb = -24, highDb = 3;

// Logarithmic, so equal ratios take equal widths: 20 Hz lands at 60, 200 Hz at about 297 and 10
// kHz at 700.
double xOf(double hz) { return left + (width - left - right) * std::log(hz / lowHz) / std::log(highHz / lowHz); }
// SVG's y grows downward, hence highDb - db: +3 dB lands at 20, 0 dB at about 58.9 and -24 dB at
// 370.
double yOf(double db) { return top + (height - top - bottom) * (highDb - db) / (highDb - lowDb); }

struct Model {
    SoundModel model;
    bool led;
    const char* name;
    const char* colour;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: plot-amiga-responses OUT.svg\n");
        return 2;
    }
    const Model models[] = {{SoundModel::A500, false, "A500", "#1f6fb4"},
                            {SoundModel::A500, true, "A500 + LED", "#7fb0dd"},
                            {SoundModel::A1200, false, "A1200", "#c0392b"},
                            {SoundModel::A1200, true, "A1200 + LED", "#e59866"}};
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='720' height='420' font-family='sans-serif' "
                      "font-size='12'>\n<rect width='720' height='420' fill='white'/>\n";
    // Each piece must fit here with its terminator; snprintf would cut a longer one and leave
    // broken markup.
    char line[256];
    for (double db = lowDb; db <= highDb; db += 3) {
        std::snprintf(line, sizeof line,
                      "<line x1='%.1f' x2='%.1f' y1='%.1f' y2='%.1f' stroke='#ddd'/><text x='%.1f' y='%.1f' "
                      "text-anchor='end'>%+.0f dB</text>\n",
                      left, width - right, yOf(db), yOf(db), left - 6, yOf(db) + 4, db);
        svg += line;
    }
    for (const double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        std::snprintf(line, sizeof line,
                      "<line x1='%.1f' x2='%.1f' y1='%.1f' y2='%.1f' stroke='#ddd'/><text x='%.1f' y='%.1f' "
                      "text-anchor='middle'>%g%s</text>\n",
                      xOf(hz), xOf(hz), top, height - bottom, xOf(hz), height - bottom + 16,
                      hz >= 1000 ? hz / 1000 : hz, hz >= 1000 ? " kHz" : " Hz");
        svg += line;
    }
    int legend = 0;
    for (const Model& m : models) {
        std::string path = "<polyline fill='none' stroke-width='1.5' stroke='" + std::string(m.colour) + "' points='";
        // A constant ratio spaces the points evenly on the log axis, about 2 pixels apart.
        for (double hz = lowHz; hz <= highHz; hz *= 1.02) {
            const double db = decibels(analogMagnitude(m.model, m.led, hz));
            // The line ends for good at its first point under -24 dB, even if the response rose
            // again later.
            if (db < lowDb)
                break; // off the bottom of the picture
            std::snprintf(line, sizeof line, "%.1f,%.1f ", xOf(hz), yOf(db));
            path += line;
        }
        svg += path + "'/>\n";
        AmigaSound sound;
        sound.model = m.model;
        sound.led = m.led;
        struct Point {
            int8_t note;
            // Bytes in one wave; keep it even, since toneModule gives the loop length in words as
            // half of it.
            int cycle;
        };
        std::vector<Point> points;
        for (int n = -23; n <= 36; n += 4)
            points.push_back({int8_t(n), 32});
        // At the same note a 4-byte wave sounds three octaves above a 32-byte one, which carries
        // the dots on into the treble.
        for (int n = 1; n <= 31; n += 3)
            points.push_back({int8_t(n), 4});
        for (const Point p : points) {
            Tone tone;
            tone.note = p.note;
            tone.cycle = sineCycle(p.cycle);
            const double hz = double(palClockHz) / double(periodOfNote(p.note)) / p.cycle;
            // Half a second is 25 ticks at 50 a second, kept after the 12 that render drops.
            const Sides s = render(tone, sound, 0.5);
            // Holding each byte until the next already weakens the fundamental: by 0.9 dB for 4
            // bytes, by almost nothing for 32. Dividing by this leaves the output stage alone. The
            // 256 must match the renderer's gain for one voice at volume 64, or every dot shifts
            // equally.
            const double held = fundamentalOf(tone.cycle) / 256 * sinc(1.0 / p.cycle);
            const double db = decibels(amplitudeAt(s.left, hz, sound.rate) / held);
            std::snprintf(line, sizeof line, "<circle cx='%.1f' cy='%.1f' r='3' fill='%s'/>\n", xOf(hz), yOf(db),
                          m.colour);
            svg += line;
        }
        // Rows are 16 pixels apart, the first bar at y 310, just above the plot's bottom edge at
        // 370.
        std::snprintf(line, sizeof line,
                      "<rect x='%.1f' y='%.1f' width='14' height='3' fill='%s'/><text x='%.1f' y='%.1f'>%s</text>\n",
                      left + 14, yOf(lowDb) - 60 + 16 * legend, m.colour, left + 34, yOf(lowDb) - 56 + 16 * legend,
                      m.name);
        svg += line;
        ++legend;
    }
    svg += "<text x='360' y='412' text-anchor='middle'>lines: the analog stages; dots: tones rendered at 48 kHz"
           "</text>\n</svg>\n";
    std::FILE* f = std::fopen(argv[1], "w");
    // fclose counts as well, since buffered text may fail only when flushed, as on a full disk.
    if (!f || std::fputs(svg.c_str(), f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "plot-amiga-responses: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
