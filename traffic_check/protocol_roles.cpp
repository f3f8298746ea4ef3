#include "traffic_check/protocol_roles.h"

#include <algorithm>
#include <cstring>

#include "can/link_test_frames.h"

namespace traffic_check {

namespace {

namespace echo = can::echo_test;

FrameRecord data_frame(uint32_t id, bool extended, uint8_t length) {
    FrameRecord frame;
    // Clears the fields not set below too, among them remote_flag, which is_data_frame() requires
    // to be 0.
    std::memset(&frame, 0, sizeof frame);
    frame.id = id;
    frame.extern_flag = extended ? 1 : 0;
    frame.data_len = length;
    return frame;
}

bool is_data_frame(const FrameRecord& frame, uint32_t id, bool extended) {
    return frame.id == id && (frame.extern_flag != 0) == extended && frame.remote_flag == 0;
}

// What a ledger kept: the numbers missing, received twice, out of order.
RoleCounts ledger_counts(const SequenceLedger& ledger) {
    RoleCounts c;
    c.lost = ledger.missing();
    c.duplicated = ledger.duplicated();
    c.reordered = ledger.reordered();
    return c;
}

}  // namespace

FrameRecord echo_test_frame(uint64_t n) {
    FrameRecord frame = data_frame(echo::kTestId, false, echo::kLength);
    for (unsigned i = 0; i < echo::kLength; ++i) frame.data[i] = echo::test_byte(n, i);
    return frame;
}

FrameRecord sequence_frame(uint64_t n, uint32_t id, bool extended) {
    FrameRecord frame = data_frame(id, extended, can::sequence_test::kLength);
    // Keeps the low 8 bits: frame 255 carries 255, frame 256 carries 0 again.
    frame.data[0] = static_cast<uint8_t>(n);
    return frame;
}

void EchoHost::on_sent(uint64_t at_ns) {
    // Indexed by the number before it is raised, so frame n's time is in slot n modulo the ring's
    // size, where on_frame() and sent_at_of() look for it.
    sent_at_[sent_ % sent_at_.size()] = at_ns;
    ++sent_;
}

uint64_t EchoHost::sent_at_of(const FrameRecord& answer) const {
    if (answer.data_len == 0) return 0;
    const uint64_t n = unwrap8(static_cast<uint8_t>(answer.data[0] - 1), ledger_.next());
    return n < sent_ ? sent_at_[n % sent_at_.size()] : 0;
}

void EchoHost::on_frame(const FrameRecord& frame, uint64_t at_ns, bool from_stamp, uint64_t taken_ns) {
    if (!is_data_frame(frame, echo::kAnswerId, false)) {
        ++foreign_;
        return;
    }
    const bool whole = frame.data_len == echo::kLength && echo::consecutive(frame.data, frame.data_len);
    const uint64_t n = unwrap8(static_cast<uint8_t>(frame.data[0] - 1), ledger_.next());
    if (!whole) {
        ++corrupted_;
        // Its number still reads as the one awaited: that frame is not also lost.
        if (frame.data_len > 0 && n == ledger_.next() && n < sent_) ledger_.observe(n);
        return;
    }
    if (n >= sent_) {
        ++corrupted_;  // the answer to a frame never sent
        return;
    }
    if (ledger_.observe(n) == SequenceLedger::Seen::repeated) return;
    ++answers_;
    const uint64_t sent_at = sent_at_[n % sent_at_.size()];
    round_trip_.record(sent_at, at_ns, from_stamp);
    const uint64_t taken = taken_ns != 0 ? taken_ns : at_ns;
    window_.answered(taken - std::min(taken, sent_at), taken);
}

RoleCounts EchoHost::counts() const {
    RoleCounts c = ledger_counts(ledger_);
    c.sent = sent_;
    c.received = answers_;
    // The ledger knows the gaps below its next number; frames sent from there on are added here.
    // With 100 sent, next at 98 and 1 missing, 3 are lost.
    c.lost += unanswered();
    c.late = ledger_.late();
    c.corrupted = corrupted_;
    c.foreign = foreign_;
    return c;
}

std::optional<FrameRecord> EchoDevice::on_frame(const FrameRecord& frame, uint64_t at_ns) {
    if (frame.remote_flag != 0) {
        ++foreign_;
        return std::nullopt;
    }
    if (!is_data_frame(frame, echo::kTestId, false)) {
        ++foreign_;
    } else {
        const bool whole = frame.data_len == echo::kLength && echo::consecutive(frame.data, frame.data_len);
        if (!started_ && whole) {
            // The sender may have been running for a while, so the first whole frame sets the
            // starting number; a broken one is not relied on for that.
            ledger_.start_at(frame.data[0]);
            started_ = true;
        }
        const uint64_t n = unwrap8(frame.data[0], ledger_.next());
        if (whole) {
            if (ledger_.observe8(frame.data[0], at_ns) != SequenceLedger::Seen::repeated) ++test_frames_;
        } else {
            ++broken_;
            // A broken frame whose first byte is the awaited number uses that number up, so that
            // it counts as corrupted and not as lost too.
            if (started_ && frame.data_len > 0 && n == ledger_.next()) ledger_.observe(n);
        }
    }
    const std::optional<uint32_t> id = echo::answer_id(frame.id, frame.extern_flag != 0);
    if (!id) return std::nullopt;
    FrameRecord answer = frame;
    answer.id = *id;
    answer.time_stamp = 0;
    answer.send_type = 0;
    std::memset(answer.reserved, 0, sizeof answer.reserved);
    echo::answer_bytes(answer.data, answer.data_len);
    return answer;
}

RoleCounts EchoDevice::counts() const {
    RoleCounts c = ledger_counts(ledger_);
    c.received = test_frames_;
    c.corrupted = broken_;
    c.foreign = foreign_;
    return c;
}

// With from_zero the ledger stays at its initial number and missing first frames count as lost;
// otherwise on_frame() moves it to the first whole frame's number.
SequenceReceiver::SequenceReceiver(uint32_t id, bool extended, bool from_zero)
        : id_(id), extended_(extended), started_(from_zero) {}

void SequenceReceiver::on_frame(const FrameRecord& frame, uint64_t at_ns) {
    if (!is_data_frame(frame, id_, extended_)) {
        ++foreign_;
        return;
    }
    if (frame.data_len != can::sequence_test::kLength) {
        ++corrupted_;
        if (started_ && frame.data_len > 0 && unwrap8(frame.data[0], ledger_.next()) == ledger_.next()) {
            ledger_.observe(ledger_.next());
        }
        return;
    }
    if (!started_) {
        ledger_.start_at(frame.data[0]);
        started_ = true;
    }
    if (ledger_.observe8(frame.data[0], at_ns) != SequenceLedger::Seen::repeated) ++received_;
}

RoleCounts SequenceReceiver::counts(uint64_t expected) const {
    RoleCounts c = ledger_counts(ledger_);
    c.received = received_;
    // Adds the stream's tail that never came, which leaves no gap in the ledger: 1000 expected and
    // next at 990 give 10 more. An expected of 0 adds none.
    c.lost += expected > ledger_.next() ? expected - ledger_.next() : 0;
    c.corrupted = corrupted_;
    c.foreign = foreign_;
    return c;
}

}  // namespace traffic_check
