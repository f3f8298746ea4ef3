#include "virtual_device/poll_view.h"

#include <gtest/gtest.h>

namespace virtual_device {
namespace {

// A clock that counts how often it is read.
struct CountingClock {
    uint64_t now = 0;
    int reads = 0;
    uint64_t operator()() {
        ++reads;
        return now;
    }
};

class PollViewTest : public testing::Test {
protected:
    void publish(uint32_t waiting0, uint32_t waiting1, uint64_t quiet_until, bool lock_free = true) {
        view.publish({{waiting0, lock_free}, {waiting1, lock_free}}, quiet_until);
    }
    std::optional<uint32_t> poll(int channel) { return view.answer(channel, clock); }

    PollView view;
    CountingClock clock;
};

TEST_F(PollViewTest, AnswersEachChannelFromTheViewWhileTheBusIsQuiet) {
    clock.now = 500;
    publish(3, 0, 1000);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(poll(0), 3u);
        EXPECT_EQ(poll(1), 0u);
    }
}

// A frame that completes at 1000 ns: the first poll at or after that goes
// to the locked path, however few polls came before it, and so does every
// one after it until the library publishes again.
TEST_F(PollViewTest, AnEventDueIsSeenAtTheFirstPollAfterIt) {
    publish(0, 0, 1000);
    clock.now = 999;
    EXPECT_EQ(poll(0), 0u);
    clock.now = 1000;
    EXPECT_FALSE(poll(0).has_value());
    EXPECT_FALSE(poll(1).has_value());
    EXPECT_FALSE(poll(0).has_value());
    publish(1, 0, 2000);
    EXPECT_EQ(poll(0), 1u);
}

TEST_F(PollViewTest, AChannelThatMustBeLockedIsNeverAnsweredFromTheView) {
    publish(5, 5, UINT64_MAX, false);
    for (int i = 0; i < 64; ++i) EXPECT_FALSE(poll(i % 2).has_value());
    EXPECT_EQ(clock.reads, 0);
}

TEST_F(PollViewTest, NothingPublishedMeansTheLock) {
    EXPECT_FALSE(poll(0).has_value());
    EXPECT_FALSE(poll(1).has_value());
}

}  // namespace
}  // namespace virtual_device
