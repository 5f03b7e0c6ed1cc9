// 44100 Hz to 48000 Hz through libsoxr, for the one output format that takes
// no other rate (Opus). Streaming: frames go in as the render makes them and
// come out with the resampler's delay; finish() drains what it still holds.
// Used by one render job at a time, on that job's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace tamzel::cli {

class Resampler {
public:
    Resampler(double fromRate, double toRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Empty when the resampler was made; otherwise what went wrong.
    const std::string& error() const { return error_; }

    // Interleaved 16-bit frames in; the frames ready so far are appended to out.
    bool process(std::span<const int16_t> in, std::vector<int16_t>& out);
    // The last frames, once no more input comes.
    bool finish(std::vector<int16_t>& out);

private:
    bool run(const int16_t* in, size_t frames, std::vector<int16_t>& out);

    soxr* soxr_ = nullptr;
    int channels_;
    double ratio_;
    std::string error_;
};

} // namespace tamzel::cli
