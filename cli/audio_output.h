// Where a render's frames go: a raw, WAV, FLAC, Ogg Vorbis, Opus or MP3 file,
// or standard output. A
// file is written under a temporary name beside its final one and renamed only
// once everything was written, so a failed render (an unwritable directory, a
// full disk) leaves nothing under the output name. Standard output gets the
// frames as they are made: raw and WAV (whose header is exact from the start,
// the length being known) as in a file, FLAC in its streaming form (no sample
// count or checksum in its stream info). Used by one render job at a time, on
// that job's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/amiga_sound.h"
#include "cli/output_formats.h"

namespace tamzel::cli {


class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Appends samples in the output's sample format (unsigned 8-bit, or an
    // Amiga model's little-endian s16, s24 or f32), interleaved left, right
    // in stereo, whole frames at a time.
    // False once anything failed; error() then says what.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Completes the file and puts it under its name. False, with the temporary
    // file removed, when that fails. Without commit the destructor removes it.
    virtual bool commit() = 0;
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

struct AudioOutputOptions {
    std::string path; // "-" is standard output
    AudioFormat format = AudioFormat::Wav;
    bool stereo = true;
    bool overwrite = false; // replace an existing file of that name
    uint64_t sampleFrames = 0; // the render's length, known before it starts
    std::string title;         // the module's name, for the formats that carry tags
    uint32_t rate = 44100;
    std::optional<SampleFormat> sampleFormat; // none: unsigned 8-bit, the exact mode's
};

// Why the format cannot hold samples of that rate and sample format, naming
// what it takes; empty when it can. Opus takes any rate (resampled to 48 kHz).
std::string outputRefusal(AudioFormat format, uint32_t rate, std::optional<SampleFormat> sampleFormat);

// The size of the finished output in bytes, for the formats whose size the
// length decides (raw, WAV, taken with the longest title a module has); none
// for the others.
std::optional<uint64_t> expectedOutputBytes(AudioFormat format, uint64_t sampleFrames, bool stereo,
                                            uint32_t rate = 44100, std::optional<SampleFormat> sampleFormat = {});

// Null with error set when the temporary file cannot be created.
std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputOptions& options, std::string& error);

} // namespace tamzel::cli
