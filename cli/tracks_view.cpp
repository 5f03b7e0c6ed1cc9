// The tracks as text. A column per voice, "| C-2 1 F0A " twelve wide; the
// row heard in reverse video. Notes as the song holds them: the headers
// carry the transpositions the engine adds.
#include "cli/tracks_view.h"

#include <algorithm>
#include <cstdio>

#include "module/track_notation.h"

namespace tamzel::cli {

namespace {

constexpr int columnWidth = 13; // "| " + nine characters of notation + two spaces
constexpr int rowLabelWidth = 3; // "0F "

// Cut to width columns, counting UTF-8 sequences as one column each and
// leaving escape sequences whole.
std::string fitted(const std::string& line, int width)
{
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = uint8_t(line[i]);
        if (c == 0x1b) {
            const size_t end = line.find('m', i);
            out += line.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
            if (end == std::string::npos)
                break;
            i = end;
            continue;
        }
        if ((c & 0xC0) != 0x80) {
            if (shown == width)
                break;
            ++shown;
        }
        out += char(c);
    }
    return out;
}

std::string signedHex(uint8_t value)
{
    const int v = int8_t(value);
    char text[8];
    std::snprintf(text, sizeof text, "%c%02X", v < 0 ? '-' : '+', unsigned(v < 0 ? -v : v));
    return text;
}

} // namespace

std::vector<std::string> tracksView(const Module& module, const FrameFacts& heard, uint32_t voices,
                                    const std::string& status, TracksScreen screen)
{
    const auto step = uint16_t(std::min<uint32_t>(heard.step, 0xFFFF));
    const int width = std::max(screen.columns, 1);
    std::vector<std::string> lines;
    lines.push_back(status);

    std::string header(rowLabelWidth, ' ');
    std::string meters(rowLabelWidth, ' ');
    for (uint16_t v = 0; v < voiceCount; ++v) {
        const SequenceEntry e = module.sequenceEntry(step, v);
        char text[32];
        std::snprintf(text, sizeof text, "|%c%03u %s %s", (voices >> v & 1) ? ' ' : 'x', unsigned(e.track),
                      signedHex(e.soundTranspose).c_str(), signedHex(e.noteTranspose).c_str());
        std::string h = text;
        h.resize(columnWidth, ' ');
        header += h;
        // Ten cells for 0..128, a cell lit as soon as the peak reaches into it.
        const int level = (heard.peaks[v] * 10 + 127) / 128;
        std::string m = "| ";
        for (int i = 0; i < 10; ++i)
            m += i < level ? "\u2588" : "\u00b7";
        meters += m + " ";
    }
    lines.push_back(header);
    lines.push_back(meters);

    // The rows around the heard one, as many as fit below the headers, the
    // heard one in the middle and blank lines beyond the track's ends.
    const int room = std::max(screen.lines - int(lines.size()), 1);
    const int shown = std::min(room, rowsPerTrack);
    const int heardRow = int(std::min<uint32_t>(heard.row, rowsPerTrack - 1));
    const int first = heardRow - (shown - 1) / 2;
    for (int r = first; r < first + shown; ++r) {
        if (r < 0 || r >= rowsPerTrack) {
            lines.emplace_back();
            continue;
        }
        char label[8];
        std::snprintf(label, sizeof label, "%02X ", unsigned(r));
        std::string line = label;
        for (uint16_t v = 0; v < voiceCount; ++v)
            line += "| " + rowNotation(module.trackRow(module.trackNumber(step, v), uint16_t(r))) + "  ";
        line = fitted(line, width);
        if (r == heardRow)
            line = "\x1b[7m" + line + "\x1b[0m";
        lines.push_back(line);
    }
    for (std::string& line : lines)
        line = fitted(line, width);
    if (int(lines.size()) > std::max(screen.lines, 1))
        lines.resize(size_t(std::max(screen.lines, 1)));
    return lines;
}

} // namespace tamzel::cli
