/* Seeks that land on the sample a player asks for, for the player plug-ins
 * (Audacious, VLC) over libtamzel's C API. Players count time in milliseconds
 * or microseconds; the renderer seeks to a tick, so the sample frames of the
 * time inside its tick are rendered and dropped after the tick seek.
 *
 * Plain C99, header only: both plug-ins include it. */
#ifndef TAMZEL_PLAYERS_EXACT_SEEK_H
#define TAMZEL_PLAYERS_EXACT_SEEK_H

#include <stdint.h>

#include <tamzel/tamzel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sample frame nearest to a time of units_per_second units (1000 for
 * milliseconds, 1000000 for microseconds); halves round up, negative times
 * are the start. Saturates instead of overflowing for times past any song. */
static inline uint64_t tamzel_frame_at(int64_t time, uint64_t units_per_second)
{
    if (time <= 0 || units_per_second == 0) return 0;
    uint64_t t = (uint64_t)time;
    uint64_t whole = t / units_per_second;
    uint64_t part = t % units_per_second;
    if (whole > UINT64_MAX / TAMZEL_SAMPLE_RATE - 1) return UINT64_MAX;
    /* part < units_per_second, so part * rate stays far below 2^64 for any
     * unit a player uses (at most 10^9). */
    return whole * TAMZEL_SAMPLE_RATE + (part * TAMZEL_SAMPLE_RATE + units_per_second / 2) / units_per_second;
}

/* The time of a sample frame in units_per_second units, rounded down. */
static inline int64_t tamzel_time_of_frame(uint64_t frame, uint64_t units_per_second)
{
    uint64_t whole = frame / TAMZEL_SAMPLE_RATE;
    uint64_t part = frame % TAMZEL_SAMPLE_RATE;
    if (whole > (uint64_t)INT64_MAX / units_per_second - 1) return INT64_MAX;
    return (int64_t)(whole * units_per_second + part * units_per_second / TAMZEL_SAMPLE_RATE);
}

/* Moves renderer to sample frame `frame` exactly: the tick seek, then the
 * frames before it in that tick rendered into scratch and dropped. A frame at
 * or past the end of the renderer's passes leaves it at their end. Returns
 * the seek's error; scratch_size must hold at least one tick of channels. */
static inline tamzel_error tamzel_seek_frame(tamzel_renderer* renderer, uint64_t frame, int channels,
                                             void* scratch, size_t scratch_size)
{
    tamzel_error error = tamzel_renderer_seek_tick(renderer, frame / TAMZEL_SAMPLES_PER_TICK);
    if (error != TAMZEL_OK) return error;
    size_t skip = (size_t)(frame % TAMZEL_SAMPLES_PER_TICK) * (size_t)channels;
    while (skip > 0) {
        size_t n = tamzel_render(renderer, scratch, skip < scratch_size ? skip : scratch_size);
        if (n == 0) break;
        skip -= n;
    }
    return TAMZEL_OK;
}

#ifdef __cplusplus
}
#endif

#endif /* TAMZEL_PLAYERS_EXACT_SEEK_H */
