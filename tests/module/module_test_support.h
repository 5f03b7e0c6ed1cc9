// Shared by the module tests: a module image in a heap block of exactly its size
// (so AddressSanitizer reports any read or write past its end), a Module parsed
// on it, a temporary directory, and a text form of an instrument for comparisons.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "module/module.h"

namespace tamzel::test {

class ExactImage {
public:
    explicit ExactImage(std::span<const uint8_t> bytes) : size_(bytes.size()), data_(new uint8_t[size_])
    {
        if (size_ != 0)
            std::memcpy(data_.get(), bytes.data(), size_);
    }

    uint8_t* data() { return data_.get(); }
    uint64_t size() const { return size_; }
    std::vector<uint8_t> bytes() const { return {data_.get(), data_.get() + size_}; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// A Module parsed once on its own copy of bytes.
struct ParsedModule {
    explicit ParsedModule(std::span<const uint8_t> bytes)
        : image(bytes), module(image.data(), image.size()), result(module.parse())
    {
    }

    ExactImage image;
    Module module;
    int result;
};

// The first n bytes of a module (all of it when it is shorter).
inline std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, size_t n)
{
    return {bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(n, bytes.size()))};
}

// Every field of an instrument's kind, with its data offset, as one line.
inline std::string describe(const Instrument& i)
{
    std::string out;
    auto add = [&out](const char* key, uint64_t value) {
        out += key;
        out += '=';
        out += std::to_string(value);
        out += ' ';
    };
    if (!i.isSynth) {
        const SampleFields& s = i.sample;
        out += "sample name=";
        out.append(reinterpret_cast<const char*>(s.sampleName.data()), s.sampleName.size());
        out += ' ';
        add("length", s.length);
        add("loopStart", s.loopStart);
        add("loopLength", s.loopLength);
        add("volume", s.volume);
        add("sampleData", i.sampleData);
        return out;
    }
    const SynthFields& s = i.synth;
    out += "synth ";
    add("marker", s.marker);
    add("waveTable", s.waveTable);
    add("waveLength", s.waveLength);
    add("adsrControl", s.adsrControl);
    add("adsrTable", s.adsrTable);
    add("adsrLength", s.adsrLength);
    add("adsrSpeed", s.adsrSpeed);
    add("lfoControl", s.lfoControl);
    add("lfoTable", s.lfoTable);
    add("lfoDepth", s.lfoDepth);
    add("lfoLength", s.lfoLength);
    add("lfoDelay", s.lfoDelay);
    add("lfoSpeed", s.lfoSpeed);
    add("egControl", s.egControl);
    add("egTable", s.egTable);
    add("egLength", s.egLength);
    add("egDelay", s.egDelay);
    add("egSpeed", s.egSpeed);
    add("fxControl", s.fxControl);
    add("fxSpeed", s.fxSpeed);
    add("fxDelay", s.fxDelay);
    add("modControl", s.modControl);
    add("modTable", s.modTable);
    add("modSpeed", s.modSpeed);
    add("modDelay", s.modDelay);
    add("volume", s.volume);
    add("modLength", s.modLength);
    add("waveform", i.waveform);
    return out;
}

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamzel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace tamzel::test
