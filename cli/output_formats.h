// The audio formats render writes, in one table: each format's name (as
// --format takes it), the extensions that stand for it (the first is the one
// render gives new files), and whether its size is known before the render
// (so the free space can be checked). Both directions, name or extension to
// format and format to name and extension, read this table; a new format is
// one more row and an output class.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamzel::cli {

enum class AudioFormat { Raw, Wav, Flac, Ogg, Opus, Mp3 };

struct OutputFormat {
    AudioFormat format;
    std::string_view name;
    std::span<const std::string_view> extensions;
    bool sizeKnownBeforehand;
};

std::span<const OutputFormat> outputFormats();
const OutputFormat& outputFormat(AudioFormat format);

// The format --format NAME stands for.
std::optional<AudioFormat> formatFromName(std::string_view name);
// The format an output name's extension stands for (any case); none when the
// name has no extension or one of no format.
std::optional<AudioFormat> formatFromExtension(std::string_view path);
// The extension render gives new files of the format.
std::string_view formatExtension(AudioFormat format);
// "raw, wav, flac, ogg, opus or mp3", for messages and help.
std::string formatNameList();

} // namespace tamzel::cli
