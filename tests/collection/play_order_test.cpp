// What plays after a pass in each mode, and the shuffle's rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "collection/play_order.h"

namespace tamzel {
namespace {

TEST(PlayOrder, EachModeDecidesWhatFollowsAPass)
{
    PlayOrder order;
    // Positions 1, 2 and 4 of a listing play ([..] and a folder do not).
    order.arrange({1, 2, 4}, false, std::nullopt, 0);
    const struct {
        PlayMode mode;
        std::optional<size_t> current, expected;
    } cases[] = {
        {PlayMode::LoopSong, 2, std::nullopt},
        {PlayMode::NextModule, 1, 2},
        {PlayMode::NextModule, 2, 4},
        {PlayMode::NextModule, 4, std::nullopt}, // the end of the listing stops
        {PlayMode::RepeatFolder, 4, 1},          // ... or comes back to the first
        {PlayMode::RepeatFolder, 2, 4},
        {PlayMode::NextModule, 3, 1},            // not in the order: the first follows
        {PlayMode::NextModule, std::nullopt, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order.afterPass(c.current, c.mode), c.expected)
            << int(c.mode) << " after " << c.current.value_or(99);
    EXPECT_EQ(order.next(4), std::nullopt);
    EXPECT_EQ(order.previous(1), std::nullopt);
    EXPECT_EQ(order.previous(4), 2u);
}

TEST(PlayOrder, ShufflePlaysEachOnceARoundStartingWithTheOnePlaying)
{
    std::vector<size_t> listing(40);
    for (size_t i = 0; i < listing.size(); ++i)
        listing[i] = i;
    PlayOrder order;
    order.arrange(listing, true, 17, 12345);
    EXPECT_EQ(order.order().front(), 17u);
    EXPECT_NE(order.order(), listing);
    // A round through Next Module visits every position once, then stops.
    std::vector<size_t> played{17};
    for (std::optional<size_t> p = order.afterPass(17, PlayMode::NextModule); p;
         p = order.afterPass(*p, PlayMode::NextModule))
        played.push_back(*p);
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, listing);
    // Next and Previous walk the same order.
    const size_t second = order.order()[1];
    EXPECT_EQ(order.next(17), second);
    EXPECT_EQ(order.previous(second), 17u);
    // Another seed, another order; shuffle off, the listing's.
    PlayOrder other;
    other.arrange(listing, true, std::nullopt, 999);
    EXPECT_NE(other.order(), order.order());
    other.arrange(listing, false, 17, 999);
    EXPECT_EQ(other.order(), listing);
}

} // namespace
} // namespace tamzel
