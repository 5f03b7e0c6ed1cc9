// The output format table and the look-ups both ways.
#include "cli/output_formats.h"

#include <array>

namespace tamzel::cli {

namespace {

// The table rows hold spans, which own nothing, so these arrays must live as long as the table; at
// namespace scope they last the whole run.
constexpr std::string_view rawExtensions[] = {"raw"};
constexpr std::string_view wavExtensions[] = {"wav"};
constexpr std::string_view flacExtensions[] = {"flac"};
constexpr std::string_view oggExtensions[] = {"ogg"};
constexpr std::string_view opusExtensions[] = {"opus"};
constexpr std::string_view mp3Extensions[] = {"mp3"};

// Raw and WAV sizes follow from the length; FLAC's depends on the sound.
constexpr std::array formats{
    OutputFormat{AudioFormat::Raw, "raw", rawExtensions, true},
    OutputFormat{AudioFormat::Wav, "wav", wavExtensions, true},
    OutputFormat{AudioFormat::Flac, "flac", flacExtensions, false},
    // Vorbis in Ogg, Opus in Ogg (at 48 kHz, resampled), MPEG layer III.
    OutputFormat{AudioFormat::Ogg, "ogg", oggExtensions, false},
    OutputFormat{AudioFormat::Opus, "opus", opusExtensions, false},
    OutputFormat{AudioFormat::Mp3, "mp3", mp3Extensions, false},
};

// Folds only ASCII A to Z, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal lengths also keep b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::span<const OutputFormat> outputFormats() { return formats; }

const OutputFormat& outputFormat(AudioFormat format)
{
    for (const OutputFormat& f : formats)
        if (f.format == format)
            return f;
    // Reached only by a value without a row; index 1 is the WAV row, so reordering the table
    // changes this fallback.
    return formats[1];
}

std::optional<AudioFormat> formatFromName(std::string_view name)
{
    // Case counts here, unlike for extensions: "WAV" finds nothing.
    for (const OutputFormat& f : formats)
        if (f.name == name)
            return f.format;
    return std::nullopt;
}

std::optional<AudioFormat> formatFromExtension(std::string_view path)
{
    // Only the last path component counts, so the dot in "a.b/song" starts no extension.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file: ".wav" has no extension. "song." passes with an empty
    // one, which matches no row.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    for (const OutputFormat& f : formats)
        for (const std::string_view e : f.extensions)
            if (equalsIgnoringCase(ext, e))
                return f.format;
    return std::nullopt;
}

// front() needs every row to list at least one extension.
std::string_view formatExtension(AudioFormat format) { return outputFormat(format).extensions.front(); }

std::string formatNameList()
{
    std::string list;
    for (size_t i = 0; i < formats.size(); ++i) {
        // With six rows, i = 1 to 4 put ", " before the name and i = 5 puts " or ".
        if (i > 0)
            list += i + 1 == formats.size() ? " or " : ", ";
        list += formats[i].name;
    }
    return list;
}

} // namespace tamzel::cli
