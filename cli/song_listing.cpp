// The sequence and the tracks of a module, as JSON values and as text.
#include "cli/song_listing.h"

#include <algorithm>
#include <cstdio>

#include "module/track_notation.h"

namespace tamzel::cli {

std::vector<uint16_t> namedTracks(const Module& module)
{
    // One flag for each 16-bit value, so a track number from a damaged file still lands inside the
    // table, and a track named many times just sets the same flag again.
    std::vector<bool> named(size_t(UINT16_MAX) + 1, false);
    for (uint16_t step = 0; step < module.length(); ++step)
        for (uint16_t voice = 0; voice < voiceCount; ++voice)
            named[module.sequenceEntry(step, voice).track] = true;
    std::vector<uint16_t> tracks;
    // Reading the flags by index gives the ascending order without a sort: steps naming 7, 2 and 7
    // yield 2, 7. The counter is a size_t because a 16-bit one would wrap to 0 after 65535 and
    // never end the loop.
    for (size_t t = 0; t < named.size(); ++t)
        if (named[t])
            tracks.push_back(uint16_t(t));
    return tracks;
}

Json stepJson(const Module& module, uint16_t step)
{
    Json entries = Json::array();
    for (uint16_t voice = 0; voice < voiceCount; ++voice) {
        const SequenceEntry e = module.sequenceEntry(step, voice);
        // The casts read each transposition as a signed byte, so 0xFE is listed as -2 and not 254.
        entries.push_back(Json{{"track", e.track},
                               {"soundTranspose", int8_t(e.soundTranspose)},
                               {"noteTranspose", int8_t(e.noteTranspose)}});
    }
    return entries;
}

Json trackJson(const Module& module, uint16_t track)
{
    Json rows = Json::array();
    for (uint16_t row = 0; row < rowsPerTrack; ++row) {
        const TrackRow r = module.trackRow(track, row);
        rows.push_back(Json{{"note", int8_t(r.note)},
                            {"instrument", r.instrument()},
                            {"effect", r.effect()},
                            {"param", r.param}});
    }
    return rows;
}

namespace {

// The header cells of trackBlock show the limit: 4 columns of row label and six cells of 11 make
// 70, while a seventh would make 81 and pass the 80 columns.
constexpr size_t tracksPerBlock = 6;

std::string sequenceText(const Module& module)
{
    std::string out = "  sequence      track, sound and note transposition of voices 1 to 4\n"
                      "   step   track  snd note   track  snd note   track  snd note   track  snd note\n";
    for (uint16_t step = 0; step < module.length(); ++step) {
        // The widest line is 7 characters for the step and 18 for each of four voices, 79 in all,
        // so nothing is cut. That matters because snprintf returns the uncut length, and "at" must
        // stay inside the buffer for the next call.
        char line[96];
        int at = std::snprintf(line, sizeof line, "  %5u", unsigned(step));
        for (uint16_t voice = 0; voice < voiceCount; ++voice) {
            const SequenceEntry e = module.sequenceEntry(step, voice);
            at += std::snprintf(line + at, sizeof line - size_t(at), "   %5u %+4d %+4d", unsigned(e.track),
                                int(int8_t(e.soundTranspose)), int(int8_t(e.noteTranspose)));
        }
        out.append(line, size_t(at));
        out += '\n';
    }
    return out;
}

// Up to six tracks side by side: a header of their numbers, then rows 0..15.
std::string trackBlock(const Module& module, const uint16_t* tracks, size_t count)
{
    std::string out = "    ";
    for (size_t i = 0; i < count; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "  #%-8u", unsigned(tracks[i]));
        out += head;
    }
    // The last header cell is padded to its full width; the blanks go so that the line ends at its
    // number.
    while (out.ends_with(' '))
        out.pop_back();
    out += '\n';
    for (uint16_t row = 0; row < rowsPerTrack; ++row) {
        char label[8];
        std::snprintf(label, sizeof label, "  %2u", unsigned(row));
        out += label;
        for (size_t i = 0; i < count; ++i)
            out += "  " + rowNotation(module.trackRow(tracks[i], row));
        out += '\n';
    }
    return out;
}

} // namespace

std::string songText(const Module& module)
{
    if (module.length() == 0)
        return "  sequence      no steps\n";
    std::string out = sequenceText(module);
    out += "  tracks        note, instrument, effect and parameter of each track named\n";
    const std::vector<uint16_t> tracks = namedTracks(module);
    // The last block takes what is left: 14 tracks print as blocks of 6, 6 and 2.
    for (size_t first = 0; first < tracks.size(); first += tracksPerBlock)
        out += trackBlock(module, tracks.data() + first, std::min(tracksPerBlock, tracks.size() - first));
    return out;
}

} // namespace tamzel::cli
