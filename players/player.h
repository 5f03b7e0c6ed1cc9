/* What the player plug-ins (Audacious, VLC) share over libtamzel's C API: a
 * renderer in the sound the user chose, and seeks to the sample frame a
 * player asks for in its milliseconds or microseconds.
 *
 * A seek is the renderer's tick seek plus the frames before the frame in that
 * tick, rendered and dropped, in every model (an Amiga model's renderer
 * builds its seek snapshots on a thread of its own while it plays, so there
 * too a seek lands within milliseconds).
 *
 * Plain C99, header only: both plug-ins include it. Calls on one player must
 * not overlap; none of them waits, and none starts a thread but libtamzel's
 * own for an Amiga model's renderer. */
#ifndef TAMZEL_PLAYERS_PLAYER_H
#define TAMZEL_PLAYERS_PLAYER_H

#include <stdint.h>
#include <string.h>

#include <tamzel/tamzel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The nearest sample frame at rate frames a second to a time of
 * units_per_second units (1000: milliseconds, 1000000: microseconds); halves
 * round up, times before 0 are the start, and times past any song saturate. */
static inline uint64_t tamzel_frame_at(int64_t time, uint64_t units_per_second, uint64_t rate)
{
    if (time <= 0 || units_per_second == 0) return 0;
    uint64_t t = (uint64_t)time;
    uint64_t whole = t / units_per_second;
    uint64_t part = t % units_per_second;
    if (whole > UINT64_MAX / rate - 1) return UINT64_MAX;
    /* part < units_per_second <= 10^9 and rate <= 192000: no overflow. */
    return whole * rate + (part * rate + units_per_second / 2) / units_per_second;
}

/* The time of a sample frame in units_per_second units, rounded down. */
static inline int64_t tamzel_time_of_frame(uint64_t frame, uint64_t units_per_second, uint64_t rate)
{
    uint64_t whole = frame / rate;
    uint64_t part = frame % rate;
    if (whole > (uint64_t)INT64_MAX / units_per_second - 1) return INT64_MAX;
    return (int64_t)(whole * units_per_second + part * units_per_second / rate);
}

/* The user's choices: passes of the song, and the sound (tamzel_sound's
 * fields; the Amiga ones count only in an Amiga model). */
typedef struct tamzel_player_settings {
    uint32_t passes;
    tamzel_sound_model model;
    int led;
    uint32_t separation;
    tamzel_clock clock;
    uint32_t rate;
} tamzel_player_settings;

typedef struct tamzel_player {
    tamzel_module* module; /* borrowed */
    tamzel_renderer* renderer;
    tamzel_sound sound;    /* as the renderer renders: rate and format filled in */
    int channels;
    uint32_t passes;
    size_t frame_bytes;
    uint64_t end_frame;    /* one past the last frame of the passes */
} tamzel_player;

static inline tamzel_error tamzel_player_open(tamzel_player* player, tamzel_module* module, int channels,
                                              const tamzel_player_settings* settings)
{
    memset(player, 0, sizeof *player);
    player->module = module;
    player->channels = channels;
    player->passes = settings->passes;
    tamzel_sound_init(&player->sound);
    if (settings->model != TAMZEL_SOUND_EXACT) {
        player->sound.model = settings->model;
        player->sound.led = settings->led;
        player->sound.separation = channels == 1 ? 100 : settings->separation;
        player->sound.clock = settings->clock;
        player->sound.rate = settings->rate;
        player->sound.format = TAMZEL_SAMPLE_S16;
    }
    tamzel_error error = tamzel_renderer_new_with_sound(module, channels, settings->passes, &player->sound,
                                                        &player->renderer);
    if (error != TAMZEL_OK) return error;
    tamzel_renderer_sound(player->renderer, &player->sound);
    player->frame_bytes = (size_t)channels * (player->sound.format == TAMZEL_SAMPLE_U8 ? 1 : 2);
    /* Tick t ends after (t + 1) * rate / 50 frames, rounded down. */
    uint64_t ticks = tamzel_module_ticks_for_passes(module, settings->passes);
    player->end_frame = ticks * player->sound.rate / TAMZEL_TICKS_PER_SECOND;
    return TAMZEL_OK;
}

static inline void tamzel_player_close(tamzel_player* player)
{
    tamzel_renderer_free(player->renderer);
    player->renderer = NULL;
}

/* The sample frame the next byte of tamzel_player_render belongs to. */
static inline uint64_t tamzel_player_frame(const tamzel_player* player)
{
    tamzel_position position;
    tamzel_renderer_position(player->renderer, &position);
    return position.samples;
}

static inline size_t tamzel_player_render(tamzel_player* player, void* buffer, size_t size)
{
    return tamzel_render(player->renderer, buffer, size);
}

/* Renders and drops frames frames, through scratch. */
static inline void tamzel_player_skip(tamzel_player* player, uint64_t frames, void* scratch, size_t scratch_size)
{
    scratch_size -= scratch_size % player->frame_bytes;
    while (frames > 0) {
        uint64_t bytes = frames * player->frame_bytes;
        size_t n = tamzel_render(player->renderer, scratch, bytes < scratch_size ? (size_t)bytes : scratch_size);
        if (n == 0) break;
        frames -= n / player->frame_bytes;
    }
}

/* To sample frame `frame` exactly (the end of the passes, beyond it). On an
 * error the player stays where it was. scratch_size must hold a frame. */
static inline tamzel_error tamzel_player_seek(tamzel_player* player, uint64_t frame, void* scratch,
                                              size_t scratch_size)
{
    if (frame > player->end_frame) frame = player->end_frame;
    /* Tick t begins on frame t * rate / 50, rounded down: the tick the frame
     * lies in, counted per second so that nothing overflows. */
    const uint64_t rate = player->sound.rate;
    const uint64_t part = frame % rate;
    const uint64_t tick = frame / rate * TAMZEL_TICKS_PER_SECOND +
                          ((part + 1) * TAMZEL_TICKS_PER_SECOND + rate - 1) / rate - 1;
    tamzel_error error = tamzel_renderer_seek_tick(player->renderer, tick);
    if (error != TAMZEL_OK) return error;
    tamzel_player_skip(player, frame - tamzel_player_frame(player), scratch, scratch_size);
    return TAMZEL_OK;
}

#ifdef __cplusplus
}
#endif

#endif /* TAMZEL_PLAYERS_PLAYER_H */
