// The order is a permutation of the playable positions; the modes only
// decide what happens at its end.
#include "collection/play_order.h"

#include <algorithm>
#include <random>

namespace tamzel {

// Keeps one sequence of listing positions and answers what comes before or after a given one.
// arrange replaces the sequence; afterPass, next and previous look the current position up with
// indexOf on each call, so no cursor is stored and the caller has to pass in what is playing.
void PlayOrder::arrange(std::vector<size_t> playable, bool shuffle, std::optional<size_t> current, uint64_t seed)
{
    order_ = std::move(playable);
    shuffled_ = shuffle;
    if (!shuffle)
        return;
    std::mt19937_64 random(seed);
    std::shuffle(order_.begin(), order_.end(), random);
    // Moves current to the front and shifts those before it back by one: 4 2 7 5 with current 7
    // becomes 7 4 2 5.
    if (const auto at = indexOf(current))
        std::rotate(order_.begin(), order_.begin() + std::ptrdiff_t(*at), order_.begin() + std::ptrdiff_t(*at) + 1);
}

std::optional<size_t> PlayOrder::indexOf(std::optional<size_t> position) const
{
    if (!position)
        return std::nullopt;
    const auto it = std::find(order_.begin(), order_.end(), *position);
    if (it == order_.end())
        return std::nullopt;
    return size_t(it - order_.begin());
}

std::optional<size_t> PlayOrder::afterPass(std::optional<size_t> current, PlayMode mode) const
{
    if (mode == PlayMode::LoopSong || order_.empty())
        return std::nullopt;
    const auto at = indexOf(current);
    if (!at)
        return order_.front();
    if (*at + 1 < order_.size())
        return order_[*at + 1];
    if (mode == PlayMode::RepeatFolder)
        return order_.front();
    return std::nullopt;
}

std::optional<size_t> PlayOrder::next(std::optional<size_t> current) const
{
    const auto at = indexOf(current);
    // No current starts at the first position, but one missing from the order gives none, where
    // afterPass can go to the first.
    if (!at)
        return order_.empty() || current ? std::nullopt : std::optional<size_t>(order_.front());
    if (*at + 1 < order_.size())
        return order_[*at + 1];
    return std::nullopt;
}

std::optional<size_t> PlayOrder::previous(std::optional<size_t> current) const
{
    const auto at = indexOf(current);
    // Testing for 0 first keeps the unsigned index from wrapping.
    if (!at || *at == 0)
        return std::nullopt;
    return order_[*at - 1];
}

} // namespace tamzel
