// The console's output queue and its writer thread: status lines give way
// when the output is behind, nothing else is ever lost, order is kept.
#include "traffic/console_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "traffic/output_queue.h"

using namespace traffic;

namespace {

// ---------------------------------------------------------------------------
// The queue alone.

struct Step {
    // The text stays empty for take, which needs none.
    enum { offer_block, offer_send_error, put, take } what;
    const char* text = "";
};

// The room is in bytes. Only offered text is measured against it; text that is put goes in
// whatever is already waiting.
struct QueueCase {
    const char* name;
    size_t room;
    std::vector<Step> steps;
    std::string taken;  // everything take() returned, in order
    uint64_t skipped_blocks;
    uint64_t skipped_send_error_lines;
    friend void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }
};

class QueueCases : public testing::TestWithParam<QueueCase> {};

TEST_P(QueueCases, KeepsOrderAndSkipsOnlyStatusLinesThatFindNoRoom) {
    const QueueCase& c = GetParam();
    OutputQueue queue(c.room);
    std::string taken;
    for (const Step& step : c.steps) {
        switch (step.what) {
            case Step::offer_block: queue.offer(step.text, StatusLine::block); break;
            case Step::offer_send_error: queue.offer(step.text, StatusLine::send_error); break;
            case Step::put: queue.put(step.text); break;
            case Step::take: taken += queue.take(); break;
        }
    }
    // Drains what the steps left behind, so that the comparison covers everything the queue
    // accepted, whether or not a row has a take step of its own.
    taken += queue.take();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(taken, c.taken);
    const SkippedLines skipped = queue.take_skipped();
    EXPECT_EQ(skipped.blocks, c.skipped_blocks);
    EXPECT_EQ(skipped.send_error_lines, c.skipped_send_error_lines);
    EXPECT_FALSE(queue.take_skipped().any()) << "the count starts again after it is taken";
}

// In the BehindSkipsStatusLinesButKeepsKeys row, "abc" fills 3 of 4 bytes and "de" would make 5,
// so it is skipped; "Started" is put regardless, and "f" then finds no room. The limit itself
// still fits, as 2 + 2 = 4 shows. In the last row 3 bytes exceed a room of 2 even with the queue
// empty, so such a line is skipped and does not wait.
INSTANTIATE_TEST_SUITE_P(Queue, QueueCases,
    testing::Values(QueueCase{"AllFitsInOrder", 16,
                        {{Step::offer_block, "B1"}, {Step::put, "K"}, {Step::offer_send_error, "S1"}}, "B1KS1", 0, 0},
        QueueCase{
            "ExactlyFullStillTakesIt", 4, {{Step::offer_block, "ab"}, {Step::offer_send_error, "cd"}}, "abcd", 0, 0},
        QueueCase{"BehindSkipsStatusLinesButKeepsKeys", 4,
            {{Step::offer_block, "abc"}, {Step::offer_send_error, "de"}, {Step::put, "Started"},
                {Step::offer_block, "f"}},
            "abcStarted", 1, 1},
        QueueCase{"RoomComesBackOnceTaken", 3,
            {{Step::offer_block, "abc"}, {Step::offer_block, "x"}, {Step::take}, {Step::offer_block, "def"}}, "abcdef",
            1, 0},
        QueueCase{"ALineLargerThanTheRoomIsSkipped", 2, {{Step::offer_send_error, "abc"}}, "", 0, 1}),
    [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The writer thread.

// A sink the test can hold: while held, the writer waits inside it, as it
// waits on a terminal that does not read.
class HeldSink {
public:
    int write(std::string_view text) {
        std::unique_lock lock(mutex_);
        ++calls_;
        // Entry must be announced before the wait below, or wait_until_entered() would block for
        // as long as the sink is held. The wait gives up the mutex, which lets the test call
        // release() meanwhile.
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        written_.append(text);
        return error_;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        // Cleared so that the next wait_until_entered() waits for a new write and is not satisfied
        // by one from before this hold.
        entered_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void wait_until_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    // The error is what later writes return; their text is recorded and counted all the same.
    void fail_with(int error) {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    std::string written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool entered_ = false;
    int error_ = 0;
    int calls_ = 0;
    std::string written_;
};

// Reports are added from the writer's side while a test may be polling the count, hence the mutex.
struct Reports {
    std::mutex mutex;
    std::vector<SkippedLines> seen;
    void add(const SkippedLines& s) {
        std::lock_guard lock(mutex);
        seen.push_back(s);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

TEST(ConsoleWriter, AStalledOutputCostsStatusLinesOnlyAndTheyAreReported) {
    // The sink and the reports are declared before the writer and so destroyed after it, which
    // matters because its callbacks hold references to them.
    HeldSink sink;
    Reports reports;
    ConsoleWriter writer(
        [&](std::string_view t) { return sink.write(t); }, [&](const SkippedLines& s) { reports.add(s); }, 8);
    sink.hold();
    writer.offer("block1\n", StatusLine::block);
    sink.wait_until_entered();  // the writer is stuck on the first block

    // Text already handed to the sink no longer takes up room: the 7 bytes of the first block
    // would otherwise leave just 1 of 8. With these 5 waiting, the 7 of "block2\n" would make 12,
    // so that line is skipped.
    writer.offer("err1\n", StatusLine::send_error);  // waits (5 of 8)
    writer.offer("block2\n", StatusLine::block);     // no room: skipped
    writer.put("Started...\n");                      // kept whatever waits
    writer.offer("err2\n", StatusLine::send_error);  // skipped
    sink.release();
    writer.finish();

    EXPECT_EQ(sink.written(), "block1\nerr1\nStarted...\n");
    // The list is read without its mutex, which is sound only after finish() has ended the
    // reporting. Both skipped lines belong to one stall and arrive in one report.
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].blocks, 1u);
    EXPECT_EQ(reports.seen[0].send_error_lines, 1u);
}

TEST(ConsoleWriter, ReportsOnceTheOutputFlowsAgainNotOnlyAtTheEnd) {
    HeldSink sink;
    Reports reports;
    ConsoleWriter writer(
        [&](std::string_view t) { return sink.write(t); }, [&](const SkippedLines& s) { reports.add(s); }, 4);
    sink.hold();
    writer.offer("abcd", StatusLine::block);
    sink.wait_until_entered();
    writer.offer("efgh", StatusLine::block);  // waits: exactly the room
    writer.offer("ijkl", StatusLine::block);  // skipped
    sink.release();
    // Written out, the queue empty again: the report comes without finish().
    for (int i = 0; i < 5000 && reports.count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // The writer is still running here, so the list must be locked while it is examined.
        std::lock_guard lock(reports.mutex);
        ASSERT_EQ(reports.seen.size(), 1u) << "no report while running";
        EXPECT_EQ(reports.seen[0].blocks, 1u);
    }
    writer.finish();
    EXPECT_EQ(reports.seen.size(), 1u) << "nothing new to report at the end";
    EXPECT_EQ(sink.written(), "abcdefgh");
}

TEST(ConsoleWriter, ReportsAreSpacedOutAndTheRestComesAtTheEnd) {
    HeldSink sink;
    Reports reports;
    // With an hour between reports, the first stall is reported as soon as the output flows, and
    // later skips have to wait for finish().
    ConsoleWriter writer([&](std::string_view t) { return sink.write(t); },
        [&](const SkippedLines& s) { reports.add(s); }, 4, std::chrono::hours(1));
    // Each round writes 8 bytes and skips one line. Waiting for totals of 8, 16 and 24 bytes makes
    // sure that the queue has been emptied before the next hold, so the rounds do not run into
    // each other.
    for (int stall = 0; stall < 3; ++stall) {
        sink.hold();
        writer.offer("abcd", StatusLine::block);
        sink.wait_until_entered();
        writer.offer("efgh", StatusLine::block);
        writer.offer("ijkl", StatusLine::send_error);  // skipped, once per stall
        sink.release();
        while (sink.written().size() < 8u * (stall + 1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.finish();
    ASSERT_EQ(reports.seen.size(), 2u) << "one as the output first flows again, one at the end";
    // Only the sum is checked, so the test does not depend on how the three skipped lines are
    // divided between the two reports.
    EXPECT_EQ(reports.seen[0].send_error_lines + reports.seen[1].send_error_lines, 3u);
}

TEST(ConsoleWriter, AFailedWriteIsKeptAndWritingGoesOn) {
    HeldSink sink;
    sink.fail_with(EPIPE);
    ConsoleWriter writer([&](std::string_view t) { return sink.write(t); }, [](const SkippedLines&) {});
    writer.put("Started...\n");
    writer.finish();
    EXPECT_EQ(writer.error(), EPIPE);
    // One call shows that the failed text is not tried again, and finish() returns in spite of the
    // error.
    EXPECT_EQ(sink.calls(), 1);
}

TEST(ConsoleWriter, FinishWritesEverythingAndLaterTextIsDropped) {
    HeldSink sink;
    ConsoleWriter writer([&](std::string_view t) { return sink.write(t); }, [](const SkippedLines&) {});
    // The puts may reach the sink joined into fewer writes, so the test compares the text and not
    // the number of calls.
    for (int i = 0; i < 100; ++i) writer.put("x");
    writer.put("test is over!\n");
    writer.finish();
    EXPECT_EQ(sink.written(), std::string(100, 'x') + "test is over!\n");
    writer.put("late\n");
    writer.offer("late block\n", StatusLine::block);
    // A second finish() has to return normally. Text given after the first one is dropped without
    // being written, and the final check shows that this does not count as a write error.
    writer.finish();
    EXPECT_EQ(sink.written(), std::string(100, 'x') + "test is over!\n");
    EXPECT_EQ(writer.error(), 0);
}

}  // namespace
