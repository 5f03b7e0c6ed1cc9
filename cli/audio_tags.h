// What a rendered file says about itself: the module's name as its title and
// Tamzel as the program that encoded it, for the two containers libsndfile
// does not tag for us (WAV's INFO list, MP3's ID3 tag). TagLib lays both out;
// they are rendered before the first sample and written where they belong
// (the INFO list between the format and the data, the ID3 tag before the first
// MPEG frame), so a file, a stream to standard output and an RF64 file, which
// TagLib could not rewrite afterwards, all carry the same tags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamzel::cli {

inline constexpr std::string_view encoderName = "Tamzel";

struct AudioTags {
    std::string title; // 8-bit text as the module stores it (read as Latin-1)
};

// The same text as UTF-8, which Vorbis comments require.
std::string latin1ToUtf8(std::string_view text);

// A RIFF "LIST" chunk of type "INFO" with INAM (title) and ISFT (software) in
// Latin-1, each NUL-terminated and padded to an even size.
std::vector<uint8_t> wavInfoChunk(const AudioTags& tags);

// An ID3v2.3 tag with TIT2 (title) and TSSE (encoder) in ISO-8859-1, to go
// before the first MPEG frame.
std::vector<uint8_t> id3v2Tag(const AudioTags& tags);

} // namespace tamzel::cli
