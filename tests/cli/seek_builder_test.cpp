// The Player's seek builder, driven directly: a seek before its thread runs is
// built and posted on the asking thread; once it runs, a tick already built is
// posted before seek() returns, one far past what is built is queued and
// posted by the builder when it gets there, and a newer seek replaces a
// queued one. What lands is read off the mailbox the worker would take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli_test_support.h"
#include "module/module_file.h"
#include "replay/seek_builder.h"

namespace tamzel {
namespace {

struct Taken {
    uint64_t from = 0, target = 0, reported = 0;
};

// What the worker would take from the mailbox now; nothing when it is empty.
std::optional<Taken> take(SeekMailbox& mailbox)
{
    std::optional<Taken> taken;
    mailbox.take([&](const SeekMailbox::Seek& s) { taken = Taken{s.state.tick, s.target, s.reported}; });
    return taken;
}

TEST(SeekBuilder, PostsBuiltTicksAtOnceAndQueuesTheRestUntilBuilt)
{
    // A song whose state never comes back: every tick is its own.
    LoadedModule m = loadModuleMemory(test::fixtures::driftingSongs()[1].image);
    ASSERT_TRUE(m.ok());
    SeekMailbox mailbox;
    std::atomic<int> posted{0};
    SeekBuilder builder(*m.module, mailbox, [&] { ++posted; });

    ASSERT_TRUE(builder.seek(500)) << "before the start: built here and posted";
    std::optional<Taken> t = take(mailbox);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->reported, 500u);
    EXPECT_EQ(t->target, 500u);
    EXPECT_LE(t->from, 500u);
    EXPECT_GT(t->from + SeekIndex::closestSpacing, 500u);

    ASSERT_TRUE(builder.start());
    ASSERT_TRUE(builder.seek(100));
    EXPECT_FALSE(builder.queued());
    t = take(mailbox);
    ASSERT_TRUE(t) << "a tick built already is posted before seek returns";
    EXPECT_EQ(t->reported, 100u);

    const uint64_t far = 300000; // some 100 ms of building away
    ASSERT_TRUE(builder.seek(far));
    EXPECT_TRUE(builder.queued());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (builder.queued() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(builder.queued());
    EXPECT_EQ(posted.load(), 1) << "the builder tells of its post";
    t = take(mailbox);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->reported, far);
    EXPECT_EQ(t->target, far);
    EXPECT_GT(t->from + 2 * SeekIndex::closestSpacing, far);

    // Farther still, then back to a built tick before that is built: the
    // queued seek is dropped, never posted after the newer one.
    ASSERT_TRUE(builder.seek(3 * far));
    ASSERT_TRUE(builder.seek(50));
    EXPECT_FALSE(builder.queued());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    builder.stop();
    t = take(mailbox);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->reported, 50u);
    EXPECT_FALSE(take(mailbox));
}

} // namespace
} // namespace tamzel
