// One row of the walk: the two commands that steer the song, then the row and
// step advance exactly as the sequencer's tick does it.
#include "replay/row_walk.h"

#include "module/module.h"

namespace tamzel {

RowWalk::Row RowWalk::next()
{
    const Row row{tick_, step_, position_};
    if (step_ != tracksStep_) {
        // A step outside the sequence reads as track 0: empty rows.
        const bool inSequence = step_ >= 0 && step_ < int32_t(module_->length());
        for (int voice = 0; voice < voiceCount; ++voice)
            tracks_[size_t(voice)] = inSequence ? module_->trackNumber(uint16_t(step_), uint16_t(voice)) : 0;
        tracksStep_ = step_;
    }
    for (int voice = 0; voice < voiceCount; ++voice) {
        const TrackRow r = module_->trackRow(tracks_[size_t(voice)], uint16_t(position_));
        // Voice by voice, as the row is decoded: the last voice's command wins.
        if (r.effect() == 2)
            speed_ = r.param;
        else if (r.effect() == 7)
            jumpStep_ = r.param;
    }
    position_ = position_ + 1;
    if (position_ == rowsPerTrack) {
        position_ = 0;
        int32_t next = jumpStep_ != -1 ? jumpStep_ : step_ + 1;
        jumpStep_ = -1;
        if (next >= int32_t(module_->length()))
            next = 0;
        step_ = next;
    }
    // The tick counter restarts at 0 after a row and counts up to the speed;
    // a speed of 0 is reached on the very next tick.
    tick_ = tick_ + uint64_t(speed_ > 0 ? speed_ : 1);
    return row;
}

} // namespace tamzel
