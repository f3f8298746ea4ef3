#include "traffic_check/protocol_roles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace traffic_check {
namespace {

std::string text(const RoleCounts& c) {
    return "sent " + std::to_string(c.sent) + " received " + std::to_string(c.received) + " lost " +
           std::to_string(c.lost) + " dup " + std::to_string(c.duplicated) + " ord " + std::to_string(c.reordered) +
           " bad " + std::to_string(c.corrupted) + " fgn " + std::to_string(c.foreign) + " late " +
           std::to_string(c.late);
}

// Compared as labelled text, so a failure shows all eight counts of both sides at once.
void expect_counts(const RoleCounts& got, const RoleCounts& want) { EXPECT_EQ(text(got), text(want)); }

TEST(Unwrap8, TakesTheNumberNearestToTheOneExpected) {
    const struct {
        uint8_t low;
        uint64_t reference;
        uint64_t number;
    } cases[] = {
        {0, 0, 0},
        {5, 0, 5},
        {127, 0, 127},
        {128, 0, 128},  // nothing below 0
        {255, 0, 255},
        {0, 256, 256},
        {255, 256, 255},
        {1, 255, 257},  // across the wrap, both ways
        {128, 300, 384},
        {172, 300, 172},
        {44, 300, 300},
    };
    // The candidates are low, low + 256, low + 512 and so on. For low 128 near 300 they are 128,
    // 172 away, and 384, 84 away, so 384 wins. For low 172 both 172 and 428 lie 128 away, and the
    // tie goes to the smaller.
    for (const auto& c : cases) {
        EXPECT_EQ(unwrap8(c.low, c.reference), c.number) << int(c.low) << " near " << c.reference;
    }
}

// Half-open: numbers(0, 300) ends at 299.
std::vector<int> numbers(int from, int to) {
    std::vector<int> out;
    for (int n = from; n < to; ++n) out.push_back(n);
    return out;
}

// The right answer, built without EchoDevice: identifier one above the test frame's 0x77, and each
// byte up by one modulo 256. Frame 254 starts 254, 255, 0, so its answer starts 255, 0, 1.
FrameRecord answer_to(uint64_t n) {
    FrameRecord frame = echo_test_frame(n);
    frame.id = 0x78;
    for (uint8_t& b : frame.data) ++b;
    return frame;
}

// What the host gets back, frame by frame: a number is the answer to that
// test frame; -1 a foreign frame; -2 the answer to frame 3 with a byte hit;
// -3 an answer to frame 2 cut to 4 bytes.
struct HostStory {
    const char* name;
    uint64_t sent;
    std::vector<int> answers;
    RoleCounts expected;
    // googletest prints the parameter through this, so a failing case shows its story's name
    // beside its index.
    friend void PrintTo(const HostStory& s, std::ostream* os) { *os << s.name; }
};

class EchoHostAnswers : public testing::TestWithParam<HostStory> {};

TEST_P(EchoHostAnswers, AreJudgedInOrderAndWhole) {
    const HostStory& story = GetParam();
    EchoHost host(300);
    // All frames go out before the first answer. In AcrossTheWrap frames 0 and 256 are therefore
    // open together with identical bytes, and only the order of arrival tells their answers apart.
    for (uint64_t n = 0; n < story.sent; ++n) host.on_sent(n * 1000);
    uint64_t t = story.sent * 1000;
    for (const int a : story.answers) {
        FrameRecord frame = answer_to(a < 0 ? 0 : uint64_t(a));
        if (a == -1) frame.id = 0x123;
        if (a == -2) {
            frame = answer_to(3);
            // Byte 6 goes from 10 to 74 while byte 0 stays, so the answer still points to frame 3.
            frame.data[6] ^= 0x40;
        }
        if (a == -3) {
            frame = answer_to(2);
            frame.data_len = 4;
        }
        host.on_frame(frame, t += 10);
    }
    expect_counts(host.counts(), story.expected);
}

// Counts stand in the order text() prints them, with late left out. Lost includes frames still
// unanswered when counts() is read, and a repeat does not add to received. A corrupt answer takes
// the place of a lost one: 5 sent are 4 received and 1 corrupt. An answer to a frame never sent is
// corrupt on top, with both real frames still received.
INSTANTIATE_TEST_SUITE_P(Stories, EchoHostAnswers,
    testing::Values(HostStory{"AllInOrder", 5, {0, 1, 2, 3, 4}, {5, 5, 0, 0, 0, 0, 0}},
        HostStory{"AcrossTheWrap", 300, numbers(0, 300), {300, 300, 0, 0, 0, 0, 0}},
        HostStory{"NoneAnswered", 3, {}, {3, 0, 3, 0, 0, 0, 0}},
        HostStory{"OneMissing", 5, {0, 1, 3, 4}, {5, 4, 1, 0, 0, 0, 0}},
        HostStory{"LastOnesNeverAnswered", 5, {0, 1, 2}, {5, 3, 2, 0, 0, 0, 0}},
        HostStory{"Repeated", 4, {0, 1, 1, 2, 3}, {4, 4, 0, 1, 0, 0, 0}},
        HostStory{"Swapped", 4, {0, 2, 1, 3}, {4, 4, 0, 0, 1, 0, 0}},
        HostStory{"ForeignFramesCountApart", 2, {0, -1, 1}, {2, 2, 0, 0, 0, 0, 1}},
        HostStory{"AByteHitIsCorruptNotAlsoLost", 5, {0, 1, 2, -2, 4}, {5, 4, 0, 0, 0, 1, 0}},
        HostStory{"CutShortIsCorrupt", 4, {0, 1, -3, 3}, {4, 3, 0, 0, 0, 1, 0}},
        HostStory{"AnAnswerToAFrameNeverSent", 2, {0, 1, 2}, {2, 2, 0, 0, 0, 1, 0}}));

TEST(EchoHost, KeepsAtMostTheFramesInFlightItWasGivenAndTimesTheRoundTrip) {
    EchoHost host(3);
    for (uint64_t n = 0; n < 3; ++n) {
        ASSERT_TRUE(host.may_send());
        EXPECT_EQ(host.next_frame().data[0], n);
        host.on_sent(n * 100);
    }
    EXPECT_FALSE(host.may_send());
    host.on_frame(answer_to(0), 1000);
    EXPECT_TRUE(host.may_send());
    EXPECT_EQ(host.round_trip().samples(), 1u);
    EXPECT_EQ(host.round_trip().max_ns(), 1000u);

    // Answers 1 and 2 never come: given up on, sending goes on; one that
    // comes after all is late, neither lost nor out of order.
    host.give_up();
    EXPECT_EQ(host.unanswered(), 0u);
    // Numbering goes on after giving up: this is frame 3, not frame 1 again.
    host.on_sent(2000);
    host.on_frame(answer_to(3), 2100);
    host.on_frame(answer_to(2), 2200);
    // Answers 0, 3 and 2 were received. Frame 2 left the lost count when it came, so of the two
    // given up only frame 1 stays lost.
    expect_counts(host.counts(), {4, 3, 1, 0, 0, 0, 0, 1});
    // One that comes out of order without having been given up is not late.
    host.on_sent(3000);
    host.on_sent(3100);
    host.on_frame(answer_to(5), 3200);
    host.on_frame(answer_to(4), 3300);
    expect_counts(host.counts(), {6, 5, 1, 0, 1, 0, 0, 1});
}

// Paced, the host leaves unanswered only what its answers show the pace
// needs, timed from hand-over to when the loop took the answer (not the
// bus's stamp, which is earlier by the loop's rest).
TEST(EchoHost, PacedLeavesUnansweredWhatTheRoundTripNeeds) {
    constexpr uint64_t kMs = 1'000'000;
    EchoHost host(50);
    host.set_pace(kMs, 2 * kMs);
    uint64_t sent = 0;
    const auto send_while_allowed = [&](uint64_t at) {
        while (host.may_send()) host.on_sent(at + sent++);
    };
    send_while_allowed(0);
    EXPECT_EQ(host.unanswered(), AnswerWindow::kLeast);
    // Stamped at 0.5 ms, taken at 9 ms: the window goes by the 9 ms, twice,
    // and the loop's 2 ms rest.
    host.on_frame(answer_to(0), kMs / 2, true, 9 * kMs);
    send_while_allowed(9 * kMs);
    EXPECT_EQ(host.unanswered(), 20u);
    EXPECT_EQ(host.round_trip().max_ns(), kMs / 2);
    expect_counts(host.counts(), {sent, 1, sent - 1, 0, 0, 0, 0, 0});
}

TEST(EchoTestFrames, CountUpAndTheSequenceFrameHasOneByte) {
    const FrameRecord frame = echo_test_frame(254);
    EXPECT_EQ(frame.id, 0x77u);
    EXPECT_EQ(frame.data_len, 8);
    EXPECT_EQ(frame.extern_flag, 0);
    const uint8_t want[8] = {254, 255, 0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frame.data[i], want[i]) << i;

    // 257 goes out as 1, its value modulo 256.
    const FrameRecord seq = sequence_frame(257, 0x1234567, true);
    EXPECT_EQ(seq.id, 0x1234567u);
    EXPECT_EQ(seq.extern_flag, 1);
    EXPECT_EQ(seq.data_len, 1);
    EXPECT_EQ(seq.data[0], 1);
}

TEST(EchoDevice, AnswersEveryDataFrameAsTheTestsDeviceDoes) {
    EchoDevice device;
    const auto answer = device.on_frame(echo_test_frame(255));
    ASSERT_TRUE(answer.has_value());
    const FrameRecord want = answer_to(255);
    EXPECT_EQ(answer->id, want.id);
    EXPECT_EQ(answer->data_len, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(answer->data[i], want.data[i]) << i;

    FrameRecord other = sequence_frame(9, 0x1FFFFFFE, true);  // answered too, one up
    const auto other_answer = device.on_frame(other);
    ASSERT_TRUE(other_answer.has_value());
    EXPECT_EQ(other_answer->id, 0x1FFFFFFFu);
    EXPECT_EQ(other_answer->extern_flag, 1);
    EXPECT_EQ(other_answer->data[0], 10);

    other.id = 0x1FFFFFFF;  // no identifier above it
    EXPECT_FALSE(device.on_frame(other).has_value());
    FrameRecord remote = echo_test_frame(0);
    remote.remote_flag = 1;
    EXPECT_FALSE(device.on_frame(remote).has_value());
    // Foreign counts the two extended frames and the remote one, answered or not. Returning an
    // answer does not raise sent, which stays 0 after two of them.
    expect_counts(device.counts(), {0, 1, 0, 0, 0, 0, 3});
}

// The test frames a device under test gets: a number is that test frame,
// -1 frame 2 with one byte changed, -2 frame 2 cut to 5 bytes.
struct DeviceStory {
    const char* name;
    std::vector<int> frames;
    RoleCounts expected;
    friend void PrintTo(const DeviceStory& s, std::ostream* os) { *os << s.name; }
};

class EchoDeviceJudges : public testing::TestWithParam<DeviceStory> {};

TEST_P(EchoDeviceJudges, TheTestFramesByTheirCounterAndShape) {
    EchoDevice device;
    for (const int f : GetParam().frames) {
        FrameRecord frame = echo_test_frame(f < 0 ? 2 : uint64_t(f));
        // Byte 5 of frame 2 goes from 7 to 6, which breaks the run of consecutive bytes but leaves
        // the number in byte 0 readable.
        if (f == -1) frame.data[5] ^= 0x01;
        if (f == -2) frame.data_len = 5;
        EXPECT_TRUE(device.on_frame(frame).has_value()) << "every test frame is answered, broken or not";
    }
    expect_counts(device.counts(), GetParam().expected);
}

// The first frame sets the start, so 40 counts nothing as lost. In Swapped, frame 1 arrives after
// 2 and ends up reordered, not lost.
INSTANTIATE_TEST_SUITE_P(Stories, EchoDeviceJudges,
    testing::Values(DeviceStory{"StartsWhereTheFirstSays", {40, 41, 42}, {0, 3, 0, 0, 0, 0, 0}},
        DeviceStory{"AGap", {0, 1, 3}, {0, 3, 1, 0, 0, 0, 0}},
        DeviceStory{"Repeated", {0, 1, 1, 2}, {0, 3, 0, 1, 0, 0, 0}},
        DeviceStory{"Swapped", {0, 2, 1}, {0, 3, 0, 0, 1, 0, 0}},
        DeviceStory{"NotConsecutive", {0, 1, -1, 3}, {0, 3, 0, 0, 0, 1, 0}},
        DeviceStory{"WrongLength", {0, 1, -2, 3}, {0, 3, 0, 0, 0, 1, 0}}));

// A sequence stream as received: a number is that frame's sequence number
// (mod 256 on the wire); -1 a frame on another identifier, -2 a frame with
// two data bytes, -3 the same number on an extended identifier.
struct SequenceStory {
    const char* name;
    bool from_zero;
    uint64_t expected;
    std::vector<int> frames;
    RoleCounts want;
    friend void PrintTo(const SequenceStory& s, std::ostream* os) { *os << s.name; }
};

class SequenceStreams : public testing::TestWithParam<SequenceStory> {};

TEST_P(SequenceStreams, AreJudgedWithTheWrapTakenIntoAccount) {
    const SequenceStory& s = GetParam();
    SequenceReceiver receiver(2, false, s.from_zero);
    uint64_t last = 0;
    for (const int f : s.frames) {
        // A negative entry carries the number due next. If a foreign frame were wrongly accepted,
        // the real one after it would show as a duplicate.
        FrameRecord frame = sequence_frame(f < 0 ? last + 1 : uint64_t(f), 2, false);
        if (f == -1) frame.id = 3;
        if (f == -2) frame.data_len = 2;
        if (f == -3) frame.extern_flag = 1;
        if (f >= 0) last = uint64_t(f);
        receiver.on_frame(frame);
    }
    expect_counts(receiver.counts(s.expected), s.want);
}

// Erases by position, which equals the number only for a list that starts at 0; n must be below
// the list's size.
std::vector<int> without(std::vector<int> list, int n) {
    list.erase(list.begin() + n);
    return list;
}

// Frames 3 to 9 give 3 lost when the stream must start at zero, and none when the receiver may
// join late. Missing frames at the end show only through the expected total: 990 of 1000 leaves 10
// lost.
INSTANTIATE_TEST_SUITE_P(Stories, SequenceStreams,
    testing::Values(
        SequenceStory{"ThousandFramesWrapFourTimes", true, 1000, numbers(0, 1000), {0, 1000, 0, 0, 0, 0, 0}},
        SequenceStory{"OneLostJustAfterTheWrap", true, 1000, without(numbers(0, 1000), 257), {0, 999, 1, 0, 0, 0, 0}},
        SequenceStory{"TheLastOnesNeverCame", true, 1000, numbers(0, 990), {0, 990, 10, 0, 0, 0, 0}},
        SequenceStory{"TheFirstOnesNeverCame", true, 10, numbers(3, 10), {0, 7, 3, 0, 0, 0, 0}},
        SequenceStory{"JoinedLateStartsWhereItJoined", false, 0, numbers(3, 10), {0, 7, 0, 0, 0, 0, 0}},
        SequenceStory{"Repeated", true, 4, {0, 1, 1, 2, 3}, {0, 4, 0, 1, 0, 0, 0}},
        SequenceStory{"Swapped", true, 4, {0, 2, 1, 3}, {0, 4, 0, 0, 1, 0, 0}},
        SequenceStory{"OtherIdentifiersAreForeign", true, 3, {0, -1, 1, -3, 2}, {0, 3, 0, 0, 0, 0, 2}},
        SequenceStory{"TwoBytesIsCorruptNotAlsoLost", true, 4, {0, 1, -2, 3}, {0, 3, 0, 0, 0, 1, 0}}));

}  // namespace
}  // namespace traffic_check
