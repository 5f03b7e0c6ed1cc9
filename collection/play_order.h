// Which module of a listing plays after the one playing: the play modes
// ("Loop the Song", "Next Module", "Repeat the Folder") and the shuffle,
// over positions in the listing. Plain values; the UI thread owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamzel {

enum class PlayMode { LoopSong, NextModule, RepeatFolder };

class PlayOrder {
public:
    // The listing's playable positions in listing order. With shuffle on they
    // play in a random order made from seed, each once a round, with
    // `current` (when it is among them) first, so the round begins where the
    // music is. Call again whenever the listing or the shuffle changes.
    void arrange(std::vector<size_t> playable, bool shuffle, std::optional<size_t> current, uint64_t seed);

    // What follows current when its pass ends: none with Loop the Song (the
    // song goes round) and at the end of a round with Next Module; the first
    // again with Repeat the Folder. A current that is not in the order is
    // followed by the first.
    std::optional<size_t> afterPass(std::optional<size_t> current, PlayMode mode) const;
    // The neighbours in this order without wrapping: Next and Previous.
    std::optional<size_t> next(std::optional<size_t> current) const;
    std::optional<size_t> previous(std::optional<size_t> current) const;

    const std::vector<size_t>& order() const { return order_; }
    bool shuffled() const { return shuffled_; }

private:
    std::optional<size_t> indexOf(std::optional<size_t> position) const;

    std::vector<size_t> order_;
    bool shuffled_ = false;
};

} // namespace tamzel
