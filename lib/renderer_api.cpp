// The C API's renderer half: a Playhead (the offline renderer and its row
// tracker) or, in an Amiga model, an AmigaHead, handed out to the caller's buffers in pieces of any size, the
// seeks, which land the offline renderer on a tick, and the voices heard.
// The renderer always holds the tick the next byte comes from, rendered
// ahead once the previous one is used up, so its position needs no guessing
// at what the sequencer will do next. The calls that allocate run through
// guarded(): out of memory, they give TAMZEL_ERROR_NO_MEMORY and leave the
// renderer as it was.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "lib/guarded.h"
#include "lib/handles.h"
#include "lib/landing.h"
#include "lib/new_renderer.h"
#include "lib/sound_choice.h"
#include "module/module.h"
#include "replay/seek_index.h"
#include "replay/song_length.h"
#include "tamzel/tamzel.h"

using namespace tamzel;
using tamzel::lib::advance;
using tamzel::lib::AmigaHead;
using tamzel::lib::land;
using tamzel::lib::Playhead;

namespace {

// A Playhead ready to render from the start of the song; null when it could
// not be set up.
std::unique_ptr<Playhead> startedPlayhead(tamzel_module& module, bool stereo, lib::Snapshots snapshots,
                                          tamzel_error& error)
{
    auto head = std::make_unique<Playhead>(module.module(), stereo);
    // The module passed its check when it loaded; what is left to fail is memory.
    if (const StartResult started = head->renderer.start(); started != StartResult::Started) {
        error = started == StartResult::NotAModule ? TAMZEL_ERROR_NOT_A_MODULE : TAMZEL_ERROR_NO_MEMORY;
        return nullptr;
    }
    // The snapshots now, so that no seek (the first included) has to build them.
    if (snapshots == lib::Snapshots::Ahead && !head->renderer.prepareSeeks()) {
        error = TAMZEL_ERROR_NO_MEMORY;
        return nullptr;
    }
    return head;
}

void replaceHead(tamzel_renderer& r, std::unique_ptr<Playhead> head)
{
    r.head = std::move(head);
    advance(r);
}

// An Amiga model's head ready to render from the start of the song; with
// snapshots Ahead, its seek snapshots building on a thread of their own up to
// buildUntil.
std::unique_ptr<AmigaHead> startedAmigaHead(tamzel_module& module, const AmigaSound& sound, bool widen,
                                            lib::Snapshots snapshots, uint64_t buildUntil, tamzel_error& error)
{
    auto head = std::make_unique<AmigaHead>(module.module(), sound, widen);
    if (head->renderer.start() != StartResult::Started) {
        error = TAMZEL_ERROR_NOT_A_MODULE;
        return nullptr;
    }
    if (snapshots == lib::Snapshots::Ahead && !head->renderer.buildSeeksAhead(buildUntil)) {
        error = TAMZEL_ERROR_NO_MEMORY;
        return nullptr;
    }
    return head;
}

// How far an Amiga model's snapshots are built ahead: as far as the exact
// mode's go for a song that loops, two passes (the filters never come back
// to a state, so nothing later maps onto them), at most the exact mode's
// cap, and no farther than the renderer plays.
uint64_t amigaBuildUntil(const tamzel_module& module, uint64_t endTick)
{
    return std::min({endTick, tamzel_module_ticks_for_passes(&module, 2), SeekIndex::aheadTicks});
}

} // namespace

tamzel_error lib::newRenderer(tamzel_module* module, int channels, uint32_t passes, const tamzel_sound* sound,
                              Snapshots snapshots, tamzel_renderer** renderer)
{
    if (!renderer)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    *renderer = nullptr;
    if (!module || (channels != 1 && channels != 2))
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    const std::optional<lib::SoundChoice> choice = lib::readSound(sound, channels);
    if (!choice)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    return lib::guarded([&] {
        auto r = std::make_unique<tamzel_renderer>();
        r->owner = module;
        r->stereo = channels == 2;
        r->endTick = passes == 0 ? UINT64_MAX : tamzel_module_ticks_for_passes(module, passes);
        r->sound = choice->filled;
        tamzel_error error = TAMZEL_OK;
        if (choice->amiga) {
            r->amiga = startedAmigaHead(*module, *choice->amiga, choice->widen, snapshots,
                                        amigaBuildUntil(*module, r->endTick), error);
            if (!r->amiga)
                return error;
            advance(*r);
        } else {
            std::unique_ptr<Playhead> head = startedPlayhead(*module, r->stereo, snapshots, error);
            if (!head)
                return error;
            replaceHead(*r, std::move(head));
        }
        *renderer = r.release();
        return TAMZEL_OK;
    });
}

extern "C" {

void tamzel_sound_init(tamzel_sound* sound)
{
    if (!sound)
        return;
    *sound = tamzel_sound{};
    sound->size = sizeof(tamzel_sound);
    sound->model = TAMZEL_SOUND_EXACT;
    sound->separation = uint32_t(maxSeparation);
    sound->clock = TAMZEL_CLOCK_PAL;
    sound->format = TAMZEL_SAMPLE_DEFAULT;
}

tamzel_error tamzel_renderer_new(tamzel_module* module, int channels, uint32_t passes, tamzel_renderer** renderer)
{
    return lib::newRenderer(module, channels, passes, nullptr, lib::Snapshots::Ahead, renderer);
}

tamzel_error tamzel_renderer_new_with_sound(tamzel_module* module, int channels, uint32_t passes,
                                            const tamzel_sound* sound, tamzel_renderer** renderer)
{
    return lib::newRenderer(module, channels, passes, sound, lib::Snapshots::Ahead, renderer);
}

void tamzel_renderer_sound(const tamzel_renderer* renderer, tamzel_sound* sound)
{
    if (!renderer || !sound || sound->size < sizeof(tamzel_sound))
        return;
    const uint32_t size = sound->size;
    *sound = renderer->sound;
    sound->size = size;
}

void tamzel_renderer_free(tamzel_renderer* renderer) { delete renderer; }

size_t tamzel_render(tamzel_renderer* renderer, void* buffer, size_t size)
{
    if (!renderer || !buffer)
        return 0;
    tamzel_renderer& r = *renderer;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t written = 0;
    while (written < size && r.taken < r.frame.size()) {
        const size_t n = std::min(size - written, r.frame.size() - r.taken);
        std::memcpy(out + written, r.frame.data() + r.taken, n);
        written += n;
        r.taken += n;
        if (r.taken == r.frame.size())
            advance(r);
    }
    return written;
}

void tamzel_renderer_position(const tamzel_renderer* renderer, tamzel_position* position)
{
    if (!renderer || !position)
        return;
    const tamzel_renderer& r = *renderer;
    const bool pending = r.taken < r.frame.size();
    tamzel_position p{};
    if (r.amiga) {
        const AmigaHead& amiga = *r.amiga;
        p.tick = amiga.renderer.ticks() - (pending ? 1 : 0);
        p.samples = lib::framesBeforeTick(p.tick, amiga.renderer.sound().rate) +
                    (pending ? r.taken / amiga.callerFrameBytes() : 0);
        const Sequencer& sequencer = amiga.renderer.sequencer();
        p.step = uint32_t(amiga.rows.seen() ? amiga.rows.step() : uint32_t(sequencer.step()));
        p.row = uint32_t(amiga.rows.seen() ? amiga.rows.row() : uint32_t(sequencer.position()));
        *position = p;
        return;
    }
    const lib::RowTracker& rows = r.head->rows;
    OfflineRenderer& offline = r.head->renderer;
    p.tick = offline.ticks() - (pending ? 1 : 0);
    p.samples = p.tick * TAMZEL_SAMPLES_PER_TICK + (pending ? r.taken / (r.stereo ? 2 : 1) : 0);
    if (rows.seen()) {
        p.step = rows.step();
        p.row = rows.row();
    } else {
        p.step = uint32_t(offline.step());
        p.row = uint32_t(offline.position());
    }
    *position = p;
}

void tamzel_renderer_waveforms(const tamzel_renderer* renderer,
                               uint8_t waveforms[TAMZEL_VOICE_COUNT][TAMZEL_WAVEFORM_SIZE])
{
    if (!renderer || !waveforms)
        return;
    const auto& held = renderer->amiga ? renderer->amiga->rows.waveforms() : renderer->head->rows.waveforms();
    static_assert(sizeof held == TAMZEL_VOICE_COUNT * TAMZEL_WAVEFORM_SIZE);
    for (size_t v = 0; v < held.size(); ++v)
        std::memcpy(waveforms[v], held[v].data(), TAMZEL_WAVEFORM_SIZE);
}

tamzel_error tamzel_renderer_seek_step(tamzel_renderer* renderer, uint32_t step)
{
    if (!renderer)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    tamzel_renderer& r = *renderer;
    if (step >= r.owner->module().length())
        return TAMZEL_ERROR_STEP_OUTSIDE_SEQUENCE;
    return lib::guarded([&] {
        const std::optional<uint64_t> start = ticksBeforeStep(r.owner->module(), uint16_t(step));
        if (!start)
            return TAMZEL_ERROR_STEP_NEVER_REACHED;
        return land(r, std::min(*start, r.endTick));
    });
}

tamzel_error tamzel_renderer_seek_tick(tamzel_renderer* renderer, uint64_t tick)
{
    if (!renderer)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    tamzel_renderer& r = *renderer;
    // Past the end of the passes the render has nothing left: it lands at the end.
    return lib::guarded([&] { return land(r, std::min(tick, r.endTick)); });
}

tamzel_error tamzel_renderer_set_voices(tamzel_renderer* renderer, uint32_t voices)
{
    if (!renderer || voices > 0x0F)
        return TAMZEL_ERROR_INVALID_ARGUMENT;
    tamzel_renderer& r = *renderer;
    if (r.amiga) {
        // The tick rendered ahead keeps the voices it had: the chip's state
        // before it is not kept to render it again.
        r.voices = voices;
        r.amiga->renderer.setPlayingVoices(voices);
        return TAMZEL_OK;
    }
    OfflineRenderer& offline = r.head->renderer;
    if ((offline.playingVoices() & 0x0F) == voices)
        return TAMZEL_OK;
    offline.setPlayingVoices(voices);
    // A tick none of whose bytes were handed out has not begun for the caller:
    // its frame is mixed again with the new voices, the replay left as it is.
    if (r.taken == 0 && !r.frame.empty())
        if (const std::span<const uint8_t> again = offline.remixTick(); !again.empty())
            r.frame = again;
    return TAMZEL_OK;
}

} // extern "C"
