// The header of an 8-bit unsigned PCM WAV file at 44100 Hz, written before the
// first sample because a render knows its length beforehand: plain RIFF/WAVE
// while the sizes fit its 32-bit fields, RF64 (a ds64 chunk with 64-bit
// sizes, the fields of the RIFF header set to 0xFFFFFFFF) once the data
// outgrows them. The same bytes go to a file or down a pipe, so a streamed
// WAV needs no seek back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tamzel::cli {

struct WavLayout {
    bool rf64 = false;
    uint64_t headerBytes = 0;
    uint64_t dataBytes = 0;
    uint64_t fileBytes = 0; // header, data and the pad byte an odd data size takes
};

// info: chunks to go between the format and the data (the tags' LIST chunk).
WavLayout wavLayout(uint64_t sampleFrames, int channels, std::span<const uint8_t> info = {});
std::vector<uint8_t> wavHeader(uint64_t sampleFrames, int channels, std::span<const uint8_t> info = {});

// The same for other samples than 8-bit at 44100 Hz: integer PCM of 16 or 24
// bits, or 32-bit IEEE float (whose format chunk has the extra size field,
// and a fact chunk follows it, as non-PCM data asks), at any rate.
struct WavSamples {
    uint32_t rate = 44100;
    int channels = 2;
    int bitsPerSample = 8;
    bool isFloat = false;
};
WavLayout wavLayout(const WavSamples& samples, uint64_t sampleFrames, std::span<const uint8_t> info = {});
std::vector<uint8_t> wavHeader(const WavSamples& samples, uint64_t sampleFrames, std::span<const uint8_t> info = {});

} // namespace tamzel::cli
