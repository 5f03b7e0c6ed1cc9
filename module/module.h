// A Velmor module parsed in place on its file image: the file records, the
// layout of the variable areas, the 15 instruments and the queries through which
// the replay engine and the mixer read them. The image is borrowed; after the
// first parse it is a V.3 image with unsigned sound data and is never written again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "module/image_reader.h"
#include "module/instrument.h"

namespace tamzel {

inline constexpr uint64_t headerSize = 512;
inline constexpr uint64_t sequenceEntrySize = 4;
inline constexpr uint64_t stepSize = 16; // four SequenceEntry records, voice 0 first
inline constexpr int rowsPerTrack = 16;
inline constexpr uint64_t trackRowSize = 3;
inline constexpr uint64_t trackSize = rowsPerTrack * trackRowSize;
inline constexpr uint64_t synthTableSize = 64;
inline constexpr int voiceCount = 4;

struct SequenceEntry {
    uint16_t track = 0; // tracks count from 1; 0 names none
    uint8_t soundTranspose = 0;
    uint8_t noteTranspose = 0;
};

struct TrackRow {
    uint8_t note = 0; // signed 8-bit note, 0 = no note
    uint8_t instrumentAndEffect = 0;
    uint8_t param = 0;

    uint8_t instrument() const { return instrumentAndEffect >> 4; }
    uint8_t effect() const { return instrumentAndEffect & 0x0F; }
};

// The version tag a file had before parse converted it.
enum class ModuleVersion { V3, V2, KVRN };
std::string_view versionName(ModuleVersion version);

// The version whose tag the first 512 bytes carry, tested in the order parse
// converts them; none when there are fewer bytes than a header or no tag.
// Module::parse accepts by it; the loaders and tamzel_probe refuse on it
// before they allocate or read anything more.
std::optional<ModuleVersion> probeModuleHeader(std::span<const uint8_t> header);

class Module {
public:
    Module(uint8_t* image, uint64_t imageSize);
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // 0 when the image is a module (all fields then set), 1 when it is not.
    // A second call sets the same values and changes no byte of the image.
    int parse();

    uint16_t trackNumber(uint16_t step, uint16_t voice) const;
    SequenceEntry sequenceEntry(uint16_t step, uint16_t voice) const;
    // Row 0..15 of a track; track 0 reads as an empty track.
    TrackRow trackRow(uint16_t track, uint16_t row) const;
    // Byte index of synth table t (reading on into the following tables);
    // 128 past the end of the image.
    uint8_t synthTableByte(uint8_t table, uint64_t index) const;

    const ImageReader& reader() const { return reader_; }
    const char* name() const { return name_.data(); }
    uint16_t length() const { return length_; }
    uint16_t synthTableCount() const { return synthTableCount_; }
    uint16_t trackCount() const { return trackCount_; }
    bool parsed() const { return parsed_; }
    ModuleVersion versionFound() const { return versionFound_; }

    // Offsets into the image; they may lie past its end in a damaged file.
    uint64_t sequence() const { return headerSize; }
    uint64_t tracks() const { return tracks_; }
    uint64_t synthTables() const { return synthTables_; }
    uint64_t samples() const { return samples_; }

    // Instrument n, 1..15 (the caller checks the range).
    const Instrument& instrument(int n) const { return instruments_[size_t(n - 1)]; }
    // The kind of instrument n; false outside 1..15.
    bool isSynth(int16_t n) const;

    // Each returns false and writes nothing when n is outside 1..15 or
    // instrument n is of the other kind.
    bool sampleInfo(int16_t n, uint16_t& length, uint16_t& loopStart, uint16_t& loopLength, uint16_t& volume,
                    uint64_t& sampleData) const;
    bool waveformInfo(int16_t n, uint16_t& waveLength, uint64_t& waveform) const;
    bool adsrInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed) const;
    bool lfoInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed, uint8_t& depth) const;
    bool egInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed) const;
    bool modInfo(int16_t n, uint8_t& table, uint16_t& length, uint8_t& speed) const;
    bool fxInfo(int16_t n, uint8_t& waveTable, uint8_t& fxSpeed) const;
    bool controlInfo(int16_t n, uint8_t& adsr, uint8_t& lfo, uint8_t& eg, uint8_t& fx, uint8_t& mod) const;
    bool delayInfo(int16_t n, uint8_t& eg, uint8_t& lfo, uint8_t& fx, uint8_t& mod) const;
    // The volume a note takes: 0 when n is outside 1..15.
    uint8_t instrumentVolume(int16_t n) const;

private:
    const Instrument* numbered(int16_t n) const;
    void convertVersion2();
    void signToUnsigned(uint64_t first, uint64_t count);

    uint8_t* image_;
    ImageReader reader_;
    uint64_t tracks_ = headerSize;
    uint64_t synthTables_ = headerSize;
    uint64_t samples_ = headerSize;
    std::array<char, 27> name_{};
    uint16_t length_ = 0;
    uint16_t synthTableCount_ = 0;
    uint16_t trackCount_ = 0;
    std::array<Instrument, instrumentCount> instruments_;
    bool parsed_ = false;
    ModuleVersion versionFound_ = ModuleVersion::V3;
};

} // namespace tamzel
