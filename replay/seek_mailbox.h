// A seek handed from the thread that asks for it (the UI) to the worker that
// plays: one box, written by the asker and taken by the worker between two
// ticks. The worker never waits and never allocates here; the asker waits
// only while the worker is taking an earlier seek, a fraction of a
// millisecond. A seek posted before the worker took the last one replaces it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "audio/amiga_sound.h"
#include "replay/amiga_seek_index.h"
#include "replay/render_state.h"

namespace tamzel {

class SeekMailbox {
public:
    struct Seek {
        explicit Seek(const RenderState& s) : state(s) {}
        RenderState state; // a snapshot at or before target
        uint64_t target;   // the tick to play on to from it, without the mix
        uint64_t reported; // the tick the player reports as its position
        // In an Amiga model, the render's state at target itself, for that sound.
        std::optional<AmigaSnapshot> amiga;
        AmigaSound amigaSound;
    };

    // The asking thread.
    void post(const RenderState& from, uint64_t target, uint64_t reported, const AmigaSnapshot* amiga = nullptr,
              const AmigaSound& amigaSound = {})
    {
        for (;;) {
            int s = state_.load(std::memory_order_acquire);
            if (s != taking && state_.compare_exchange_weak(s, writing, std::memory_order_acquire))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!box_)
            box_ = std::make_unique<std::optional<Seek>>();
        box_->emplace(from);
        (*box_)->target = target;
        (*box_)->reported = reported;
        (*box_)->amiga.reset();
        if (amiga)
            (*box_)->amiga.emplace(*amiga);
        (*box_)->amigaSound = amigaSound;
        state_.store(full, std::memory_order_release);
    }

    // Whether a seek was posted that the worker has not finished taking.
    bool pending() const { return state_.load(std::memory_order_acquire) != empty; }

    // The worker, between ticks: apply(seek) for a seek posted since the last call.
    template <class Apply>
    void take(Apply&& apply)
    {
        int expected = full;
        if (!state_.compare_exchange_strong(expected, taking, std::memory_order_acquire))
            return;
        apply(**box_);
        state_.store(empty, std::memory_order_release);
    }

private:
    enum { empty, writing, full, taking };
    std::atomic<int> state_{empty};
    std::unique_ptr<std::optional<Seek>> box_; // made by the first post
};

} // namespace tamzel
