// A render's rate to 48000 Hz through libsoxr, for the one output format that
// takes no other rate (Opus). Streaming: frames go in as the render makes them
// and come out with the resampler's delay; finish() drains what it still
// holds. The samples keep their type on both sides: 16-bit (the exact mode's
// widened bytes, an Amiga model's s16), 32-bit integers (s24 left-justified)
// or float. Used by one render job at a time, on that job's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace tamzel::cli {

class Resampler {
public:
    enum class Samples { Int16, Int32, Float };

    Resampler(double fromRate, double toRate, int channels, Samples samples = Samples::Int16);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Empty when the resampler was made; otherwise what went wrong.
    const std::string& error() const { return error_; }

    // Interleaved frames in, of the type the resampler was made for; the
    // frames ready so far are appended to out.
    bool process(std::span<const int16_t> in, std::vector<int16_t>& out) { return take(in, out); }
    bool process(std::span<const int32_t> in, std::vector<int32_t>& out) { return take(in, out); }
    bool process(std::span<const float> in, std::vector<float>& out) { return take(in, out); }
    // The last frames, once no more input comes.
    bool finish(std::vector<int16_t>& out) { return run<int16_t>(nullptr, 0, out); }
    bool finish(std::vector<int32_t>& out) { return run<int32_t>(nullptr, 0, out); }
    bool finish(std::vector<float>& out) { return run<float>(nullptr, 0, out); }

private:
    template <typename T>
    bool take(std::span<const T> in, std::vector<T>& out)
    {
        return in.empty() || run<T>(in.data(), in.size() / size_t(channels_), out);
    }
    template <typename T>
    bool run(const T* in, size_t frames, std::vector<T>& out);

    soxr* soxr_ = nullptr;
    int channels_;
    double ratio_;
    std::string error_;
};

} // namespace tamzel::cli
