// soxr in its high-quality setting with the same interleaved sample type on
// both sides, so the render's frames need only the widening they get for
// every encoded format.
#include "cli/resampler.h"

#include <soxr.h>

#include <cmath>

namespace tamzel::cli {

namespace {

soxr_datatype_t datatypeOf(Resampler::Samples samples)
{
    switch (samples) {
    case Resampler::Samples::Int32: return SOXR_INT32_I;
    case Resampler::Samples::Float: return SOXR_FLOAT32_I;
    case Resampler::Samples::Int16: break;
    }
    return SOXR_INT16_I;
}

} // namespace

Resampler::Resampler(double fromRate, double toRate, int channels, Samples samples)
    : channels_(channels), ratio_(toRate / fromRate)
{
    soxr_io_spec_t io = soxr_io_spec(datatypeOf(samples), datatypeOf(samples));
    // soxr dithers integer output by default, from a generator seeded with
    // the clock and its own address: no two runs would give the same file.
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(fromRate, toRate, unsigned(channels), &error, &io, &quality, nullptr);
    if (!soxr_)
        error_ = std::string("cannot start the resampler: ") + (error ? error : "unknown error");
}

Resampler::~Resampler()
{
    if (soxr_)
        soxr_delete(soxr_);
}

template <typename T>
bool Resampler::run(const T* in, size_t frames, std::vector<T>& out)
{
    if (!soxr_)
        return false;
    // Room for what this input makes, and the rest of the filter when it
    // drains: soxr hands out no more than fits, and is asked again while it fills it.
    const size_t room = size_t(std::ceil(double(frames) * ratio_)) + 1024;
    for (;;) {
        const size_t start = out.size();
        out.resize(start + room * size_t(channels_));
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error = soxr_process(soxr_, in, frames, &used, out.data() + start, room, &made);
        out.resize(start + made * size_t(channels_));
        if (error) {
            error_ = std::string("resampling failed: ") + error;
            return false;
        }
        in = in ? in + used * size_t(channels_) : nullptr;
        frames -= used;
        if (frames == 0 && made < room)
            return true;
    }
}

template bool Resampler::run<int16_t>(const int16_t*, size_t, std::vector<int16_t>&);
template bool Resampler::run<int32_t>(const int32_t*, size_t, std::vector<int32_t>&);
template bool Resampler::run<float>(const float*, size_t, std::vector<float>&);

} // namespace tamzel::cli
