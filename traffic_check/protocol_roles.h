// The four roles of the Linux CAN tools' two link tests (can/link_test_frames.h)
// as state machines without a device or a clock: frames in, frames out, and
// what they counted. The run loop (link_test.h) gives them the device.
//
// - EchoHost sends the echo test's frames, at most `in_flight` unanswered
//   (fewer while the answers show fewer keep its pace: answer_window.h),
//   and judges every answer: it must be the frame + 1, in order, once.
// - EchoDevice answers every data frame as the test's device under test
//   does (identifier + 1, every byte + 1) and judges the test frames it
//   gets: eight consecutive bytes, their counter rising by one.
// - sequence_frame() is the sequence test's sender's frame n.
// - SequenceReceiver judges a sequence test's stream.
#ifndef TRAFFIC_CHECK_TEST_PROTOCOL_ROLES_H
#define TRAFFIC_CHECK_TEST_PROTOCOL_ROLES_H

#include <array>
#include <cstdint>
#include <optional>

#include "device/device_library.h"
#include "traffic_check/answer_window.h"
#include "traffic_check/latency_histogram.h"
#include "traffic_check/sequence_ledger.h"

namespace traffic_check {

struct RoleCounts {
    uint64_t sent = 0;        // frames the role sent: test frames, answers or sequence frames
    uint64_t received = 0;    // the protocol's frames received whole, once each
    uint64_t lost = 0;        // numbers never received
    uint64_t duplicated = 0;  // received again
    uint64_t reordered = 0;   // received after a later one
    uint64_t corrupted = 0;   // on the protocol's identifier, but not a frame it has
    uint64_t foreign = 0;     // anything else
    uint64_t late = 0;        // a host: answers that came after it gave their frames up (not lost)
};

FrameRecord echo_test_frame(uint64_t n);
FrameRecord sequence_frame(uint64_t n, uint32_t id, bool extended);

class EchoHost {
public:
    explicit EchoHost(uint32_t in_flight) : window_(in_flight) {}

    // Its pace: pause_ns between two frames, and the loop's slack
    // (answer_window.h; without a pace, `in_flight` may be unanswered).
    void set_pace(uint64_t pause_ns, uint64_t slack_ns) { window_.set_pace(pause_ns, slack_ns); }
    bool may_send() const { return unanswered() < window_.size(); }
    FrameRecord next_frame() const { return echo_test_frame(sent_); }
    // The next frame was handed to the device at at_ns.
    void on_sent(uint64_t at_ns);
    // at_ns: when the answer arrived; from_stamp: read from the bus's stamp
    // (else when the loop took it); taken_ns: when the loop took it (0:
    // at_ns), which the window goes by.
    void on_frame(const FrameRecord& frame, uint64_t at_ns, bool from_stamp = false, uint64_t taken_ns = 0);
    // When the frame this answer would answer was handed over; 0 when no such frame was sent.
    uint64_t sent_at_of(const FrameRecord& answer) const;
    // No answer came for long: the frames still in flight are given up on
    // (missing, unless their answers still come: then late), and sending goes on.
    void give_up() { ledger_.skip_to(sent_); }

    uint64_t unanswered() const { return sent_ - ledger_.next(); }
    RoleCounts counts() const;
    // From the frame's hand-over to its answer's arrival.
    const LatencyHistogram& round_trip() const { return round_trip_.histogram(); }
    const TimedLatency& timed_round_trip() const { return round_trip_; }
    const AnswerWindow& window() const { return window_; }

private:
    AnswerWindow window_;
    uint64_t sent_ = 0;
    SequenceLedger ledger_;
    std::array<uint64_t, SequenceLedger::kWindow> sent_at_{};
    uint64_t answers_ = 0;
    uint64_t corrupted_ = 0;
    uint64_t foreign_ = 0;
    TimedLatency round_trip_;
};

class EchoDevice {
public:
    // The answer, or nothing (a remote frame, an identifier without a
    // successor). at_ns: when it was taken, to read the 8-bit counter by
    // (sequence_ledger.h).
    std::optional<FrameRecord> on_frame(const FrameRecord& frame, uint64_t at_ns = 0);
    // received: whole test frames; corrupted: test frames that break the
    // protocol (not 8 bytes, or not consecutive); foreign: other frames,
    // answered all the same; lost, duplicated, reordered: by the test frames'
    // counter, which starts where the first test frame says.
    RoleCounts counts() const;

private:
    bool started_ = false;
    SequenceLedger ledger_;
    uint64_t test_frames_ = 0;
    uint64_t broken_ = 0;
    uint64_t foreign_ = 0;
};

class SequenceReceiver {
public:
    // from_zero: the stream must start at 0; otherwise where its first frame says.
    SequenceReceiver(uint32_t id, bool extended, bool from_zero);

    // at_ns: when it was taken, to read the 8-bit number by (sequence_ledger.h).
    void on_frame(const FrameRecord& frame, uint64_t at_ns = 0);
    uint64_t next() const { return ledger_.next(); }
    bool started() const { return started_; }
    // expected: how many frames the stream has (from 0), 0 when unknown.
    // corrupted: on the identifier but not one data byte.
    RoleCounts counts(uint64_t expected) const;

private:
    uint32_t id_;
    bool extended_;
    bool started_;
    SequenceLedger ledger_;
    uint64_t received_ = 0;
    uint64_t corrupted_ = 0;
    uint64_t foreign_ = 0;
};

}  // namespace traffic_check

#endif
