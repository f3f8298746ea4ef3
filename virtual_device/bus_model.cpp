#include "virtual_device/bus_model.h"

#include <algorithm>

namespace virtual_device {

namespace {

// Bits of an event, counted from SOF. S is the stuffed length SOF..CRC.
constexpr uint64_t kAckSlotEnd = 2;  // CRC delimiter and ACK slot after S
constexpr uint64_t kErrorFlagBits = 6;
constexpr uint64_t kErrorDelimiterBits = 8;
constexpr uint64_t kIntermissionBits = 3;
constexpr uint64_t kSuspendBits = 8;  // error-passive transmitter's extra wait
// A frame that got no acknowledgement: up to the ACK slot, the error flag
// sent from the ACK delimiter on, the error delimiter and the intermission.
constexpr uint64_t kAckErrorTail = kAckSlotEnd + kErrorFlagBits + kErrorDelimiterBits + kIntermissionBits;

uint64_t last_dominant_bit_end(const StuffedBits& bits) {
    for (size_t i = bits.level.size(); i > 0; --i) {
        if (bits.level[i - 1] == kDominant) return i;
    }
    return 0;
}

uint8_t level_at(const StuffedBits& bits, size_t index) {
    return index < bits.level.size() ? bits.level[index] : kRecessive;  // CRC delimiter onwards
}

}  // namespace

void BusModel::start(int node, uint64_t bit_time_ns, uint64_t now_ns) {
    advance_to(now_ns);
    Node& n = nodes_[node];
    const uint64_t generation = n.generation + 1;
    n = Node{};
    n.started = true;
    n.bit_time_ns = bit_time_ns > 0 ? bit_time_ns : 1;
    n.generation = generation;
    n.started_ns = now_ns_;
    n.suspend_until_ns = now_ns_;
}

void BusModel::stop(int node, uint64_t now_ns) {
    advance_to(now_ns);
    Node& n = nodes_[node];
    n.started = false;
    ++n.generation;
    n.queue.clear();
    n.received.clear();
}

bool BusModel::enqueue(int node, const CanFrame& frame, uint64_t now_ns) {
    advance_to(now_ns);
    Node& n = nodes_[node];
    if (!n.started || n.counters.bus_off() || n.queue.size() >= kTransmitQueueDepth) return false;
    n.queue.push_back({frame, now_ns_, stuff(unstuffed_bits(frame))});
    // A frame queued on an idle bus starts now, not at the next call: the
    // model's next event is then the frame's end, and a poller need not
    // come back for it in the meantime. Its timing is the same either way.
    advance_to(now_ns_);
    return true;
}

std::optional<ReceivedFrame> BusModel::pop_received(int node) {
    Node& n = nodes_[node];
    if (n.received.empty()) return std::nullopt;
    ReceivedFrame frame = n.received.front();
    n.received.pop_front();
    return frame;
}

bool BusModel::can_send(int node) const {
    const Node& n = nodes_[node];
    return n.started && !n.counters.bus_off() && !n.queue.empty();
}

uint64_t BusModel::ready_ns(int node) const {
    const Node& n = nodes_[node];
    return std::max({bus_free_ns_, n.queue.front().ready_ns, n.suspend_until_ns});
}

bool BusModel::hears(int listener, int talker) const {
    const Node& l = nodes_[listener];
    return !unplugged_ && l.started && !l.counters.bus_off() && l.bit_time_ns == nodes_[talker].bit_time_ns;
}

uint64_t BusModel::recovery_due_ns(int node) const {
    const Node& n = nodes_[node];
    if (!n.started || !n.counters.bus_off()) return kNever;
    const uint64_t bits = uint64_t(kRecoverySequences - n.counters.recovery_sequences()) * kRecoveryRunBits;
    return std::max(recessive_since_ns_ + bits * n.bit_time_ns, bus_free_ns_);
}

uint64_t BusModel::responder_ready_ns() const {
    if (responder_queue_.empty()) return kNever;
    return std::max(bus_free_ns_, responder_queue_.front().ready_ns);
}

uint64_t BusModel::next_event_ns() const {
    if (in_flight_) return in_flight_->end_ns;
    uint64_t next = responder_ready_ns();
    for (int i = 0; i < kNodes; ++i) {
        if (can_send(i)) next = std::min(next, ready_ns(i));
        next = std::min(next, recovery_due_ns(i));
    }
    return next;
}

void BusModel::advance_to(uint64_t now_ns) {
    now_ns_ = std::max(now_ns_, now_ns);
    for (;;) {
        if (in_flight_) {
            if (in_flight_->end_ns > now_ns_) return;
            const Event event = *in_flight_;
            in_flight_.reset();
            finish_event(event);
            continue;
        }

        uint64_t start = kNever;
        for (int i = 0; i < kNodes; ++i) {
            if (can_send(i)) start = std::min(start, ready_ns(i));
        }

        // A bus-off node that has seen its 128 recessive sequences while the
        // bus was idle is back before the next frame starts.
        bool recovered = false;
        for (int i = 0; i < kNodes; ++i) {
            const uint64_t due = recovery_due_ns(i);
            if (due <= now_ns_ && due <= start) {
                Node& n = nodes_[i];
                n.counters.recessive_run(uint64_t(kRecoverySequences) * kRecoveryRunBits);
                n.suspend_until_ns = due;
                recovered = true;
            }
        }
        if (recovered) continue;

        // The responder goes only where no channel is ready at that instant.
        const uint64_t answer_at = responder_ready_ns();
        if (answer_at < start && answer_at <= now_ns_) {
            apply_recessive_run(answer_at);
            begin_responder(answer_at);
            continue;
        }
        if (start > now_ns_) return;
        apply_recessive_run(start);
        begin_event(start);
    }
}

void BusModel::apply_recessive_run(uint64_t until_ns) {
    for (Node& n : nodes_) {
        if (!n.started || !n.counters.bus_off() || until_ns <= recessive_since_ns_) continue;
        n.counters.recessive_run((until_ns - recessive_since_ns_) / n.bit_time_ns);
    }
}

BusModel::Event BusModel::new_event(uint64_t start_ns) const {
    Event event;
    event.start_ns = start_ns;
    event.generation[0] = nodes_[0].generation;
    event.generation[1] = nodes_[1].generation;
    return event;
}

void BusModel::commit(const Event& event) {
    bus_free_ns_ = event.end_ns;
    in_flight_ = event;
}

size_t BusModel::fault_index(int node) const {
    if (!faulty_transmitter_[node]) return kNoFault;
    const Queued& queued = nodes_[node].queue.front();
    const int first_after_arbitration = arbitration_end(queued.frame) + 1;
    size_t wrong = 0;
    while (wrong + 1 < queued.bits.position.size() && queued.bits.position[wrong] != first_after_arbitration) ++wrong;
    return wrong;
}

void BusModel::begin_event(uint64_t start_ns) {
    int ready[kNodes];
    int count = 0;
    for (int i = 0; i < kNodes; ++i) {
        if (can_send(i) && ready_ns(i) == start_ns) ready[count++] = i;
    }
    // Where each ready node's transmitter reads back a wrong level, decided
    // once for whichever way the event goes.
    Faults faults = {kNoFault, kNoFault};
    for (int k = 0; k < count; ++k) faults[ready[k]] = fault_index(ready[k]);
    if (count == 2 && hears(0, 1) && hears(1, 0)) {
        begin_contention(start_ns, faults);
    } else {
        begin_single(ready[0], start_ns, faults[ready[0]]);
    }
}

void BusModel::begin_single(int talker, uint64_t start_ns, size_t fault_at) {
    if (fault_at != kNoFault) {
        begin_faulty(talker, start_ns, fault_at);
        return;
    }
    const Node& t = nodes_[talker];
    const StuffedBits& bits = t.queue.front().bits;
    const uint64_t s = bits.level.size();
    const uint64_t bit = t.bit_time_ns;
    const int other = 1 - talker;

    Event event = new_event(start_ns);
    if (hears(other, talker)) {
        event.outcome[talker] = Outcome::sent;
        event.sender = talker;
        event.receiver = other;
        event.end_ns = start_ns + (s + kTailBits) * bit;
        event.last_dominant_end_ns = start_ns + (s + kAckSlotEnd) * bit;  // the ACK slot
    } else if (responder_ && !unplugged_) {
        event.outcome[talker] = Outcome::sent;  // the responder acknowledges it
        event.sender = talker;
        event.end_ns = start_ns + (s + kTailBits) * bit;
        event.last_dominant_end_ns = start_ns + (s + kAckSlotEnd) * bit;
    } else {
        event.outcome[talker] = Outcome::ack_error;
        event.end_ns = start_ns + (s + kAckErrorTail) * bit;
        const uint64_t dominant_end =
            t.counters.passive() ? last_dominant_bit_end(bits) : s + kAckSlotEnd + kErrorFlagBits;
        event.last_dominant_end_ns = start_ns + dominant_end * bit;
    }
    commit(event);
}

void BusModel::begin_faulty(int talker, uint64_t start_ns, size_t wrong) {
    const Node& t = nodes_[talker];
    const uint64_t bit = t.bit_time_ns;
    const int other = 1 - talker;

    Event event = new_event(start_ns);
    event.outcome[talker] = Outcome::bit_error;                               // rule 3
    if (hears(other, talker)) event.outcome[other] = Outcome::receive_error;  // rule 1
    // The error flag starts with the bit after the one read wrong; an
    // error-passive transmitter's flag is recessive.
    const uint64_t flag_start = wrong + 1;
    event.last_dominant_end_ns = start_ns + (t.counters.passive() ? wrong : flag_start + kErrorFlagBits) * bit;
    event.end_ns = start_ns + (flag_start + kErrorFlagBits + kErrorDelimiterBits + kIntermissionBits) * bit;
    commit(event);
}

void BusModel::begin_contention(uint64_t start_ns, const Faults& faults) {
    const CanFrame& frame0 = nodes_[0].queue.front().frame;
    const CanFrame& frame1 = nodes_[1].queue.front().frame;
    const StuffedBits* const stuffed[kNodes] = {&nodes_[0].queue.front().bits, &nodes_[1].queue.front().bits};
    const auto bits = [&](int node) -> const StuffedBits& { return *stuffed[node]; };
    const size_t common = std::min(bits(0).level.size(), bits(1).level.size());
    size_t first_difference = 0;
    while (first_difference < common && bits(0).level[first_difference] == bits(1).level[first_difference]) {
        ++first_difference;
    }
    const bool differ = first_difference < common || bits(0).level.size() != bits(1).level.size();
    const uint64_t bit = nodes_[0].bit_time_ns;  // both nodes hear each other: same bit time

    // Arbitration: the node sending recessive where the other sends dominant
    // inside the arbitration field turns receiver of the other's frame.
    int recessive_at_difference = -1;
    if (first_difference < common) {
        recessive_at_difference = bits(0).level[first_difference] == kRecessive ? 0 : 1;
        const int position = bits(recessive_at_difference).position[first_difference];  // prefixes agree: no stuff bit
        if (position <= std::max(arbitration_end(frame0), arbitration_end(frame1))) {
            const int winner = 1 - recessive_at_difference;
            begin_single(winner, start_ns, faults[winner]);
            return;
        }
    }

    // Both still transmit after arbitration. The first to read back a level
    // it did not send has a bit error there: a faulty transmitter at its
    // fault, or the node sending recessive where the contents first differ.
    size_t error_at = first_difference < common ? first_difference : kNoFault;
    int loser = recessive_at_difference;
    for (int i = 0; i < kNodes; ++i) {
        if (faults[i] < error_at) {
            error_at = faults[i];
            loser = i;
        }
    }

    Event event = new_event(start_ns);
    if (loser < 0 && !differ) {
        // Identical frames: both transmitters run to the ACK slot, which no
        // receiver drives dominant. An error-active node's flag is dominant:
        // an error-passive one sending its passive flag meanwhile sees it,
        // so exception 3a does not spare it.
        const uint64_t s = common;
        event.outcome[0] = event.outcome[1] = Outcome::ack_error;
        event.end_ns = start_ns + (s + kAckErrorTail) * bit;
        const bool any_active = !nodes_[0].counters.passive() || !nodes_[1].counters.passive();
        for (int i = 0; i < kNodes; ++i) event.dominant_in_passive_flag[i] = any_active && nodes_[i].counters.passive();
        const uint64_t dominant_end = any_active ? s + kAckSlotEnd + kErrorFlagBits : last_dominant_bit_end(bits(0));
        event.last_dominant_end_ns = start_ns + dominant_end * bit;
        commit(event);
        return;
    }
    if (loser < 0) {
        // One frame is a prefix of the other up to the shorter one's end
        // (never so for valid frames of equal arbitration fields): the
        // longer frame's sender goes on alone.
        const int longer = bits(0).level.size() > bits(1).level.size() ? 0 : 1;
        begin_single(longer, start_ns, faults[longer]);
        return;
    }

    const int winner = 1 - loser;
    const bool winner_faulty_there = faults[winner] == error_at;
    if (!nodes_[loser].counters.passive()) {
        // Its active error flag overwrites the winner's next recessive bit.
        size_t detected = error_at + 1;
        while (level_at(bits(winner), detected) == kDominant) ++detected;
        event.outcome[0] = event.outcome[1] = Outcome::bit_error;
        const uint64_t flags_end =
            nodes_[winner].counters.passive() ? error_at + 1 + kErrorFlagBits : detected + 1 + kErrorFlagBits;
        event.last_dominant_end_ns = start_ns + flags_end * bit;
        event.end_ns = start_ns + (detected + 1 + kErrorFlagBits + kErrorDelimiterBits + kIntermissionBits) * bit;
    } else if (winner_faulty_there) {
        // Both transmitters fail at the same bit, both with passive flags.
        event.outcome[0] = event.outcome[1] = Outcome::bit_error;
        event.last_dominant_end_ns = start_ns + error_at * bit;
        event.end_ns = start_ns + (error_at + 1 + kErrorFlagBits + kErrorDelimiterBits + kIntermissionBits) * bit;
    } else {
        // A recessive passive error flag: the winner's frame runs to its end,
        // but the loser, busy with its error, does not acknowledge it.
        const uint64_t s = bits(winner).level.size();
        event.outcome[loser] = Outcome::bit_error;
        event.outcome[winner] = Outcome::ack_error;
        event.end_ns = start_ns + (s + kAckErrorTail) * bit;
        const uint64_t dominant_end =
            nodes_[winner].counters.passive() ? last_dominant_bit_end(bits(winner)) : s + kAckSlotEnd + kErrorFlagBits;
        event.last_dominant_end_ns = start_ns + dominant_end * bit;
    }
    commit(event);
}

void BusModel::deliver(int node, CanFrame frame, uint64_t end_ns) {
    Node& n = nodes_[node];
    const ReceiveFault& fault = receive_faults_[node];
    const uint64_t since_start = end_ns - std::min(end_ns, n.started_ns);
    const bool in_window = since_start >= fault.from_ns && (fault.until_ns == 0 || since_start < fault.until_ns);
    const bool hit =
        fault.kind != ReceiveFault::none && fault.every > 0 && in_window && ++n.delivered % fault.every == 0;
    int copies = 1;
    if (hit && fault.kind == ReceiveFault::drop) copies = 0;
    if (hit && fault.kind == ReceiveFault::duplicate) copies = 2;
    if (hit && fault.kind == ReceiveFault::corrupt && !frame.remote && frame.dlc > 0) frame.data[frame.dlc - 1] ^= 0x01;
    for (int i = 0; i < copies; ++i) {
        if (n.received.size() >= kReceiveFifoDepth) {
            if (n.overruns < UINT32_MAX) ++n.overruns;
        } else {
            n.received.push_back({frame, end_ns});
        }
    }
}

void BusModel::begin_responder(uint64_t start_ns) {
    while (!responder_queue_.empty()) {
        const Answer& answer = responder_queue_.front();
        Event event = new_event(start_ns);
        event.from_responder = true;
        bool heard = false;
        for (int i = 0; i < kNodes; ++i) {
            const Node& n = nodes_[i];
            event.responder_receiver[i] =
                !unplugged_ && n.started && !n.counters.bus_off() && n.bit_time_ns == answer.bit_time_ns;
            heard = heard || event.responder_receiver[i];
        }
        if (!heard) {
            responder_queue_.pop_front();  // the node it answers has gone
            continue;
        }
        event.end_ns = start_ns + (answer.length_bits + kTailBits) * answer.bit_time_ns;
        event.last_dominant_end_ns = start_ns + (answer.length_bits + kAckSlotEnd) * answer.bit_time_ns;
        commit(event);
        return;
    }
}

void BusModel::finish_responder(const Event& event) {
    const CanFrame frame = responder_queue_.front().frame;
    responder_queue_.pop_front();
    for (int i = 0; i < kNodes; ++i) {
        Node& n = nodes_[i];
        if (!event.responder_receiver[i] || !n.started || n.generation != event.generation[i]) continue;
        n.counters.receive_ok();
        deliver(i, frame, event.end_ns);
    }
    recessive_since_ns_ = event.last_dominant_end_ns;
    if (observer_) observer_(kResponderNode, frame, event.end_ns);
}

void BusModel::answer(int sender, const CanFrame& frame, uint64_t end_ns) {
    if (!responder_ || responder_queue_.size() >= kResponderQueueDepth) return;
    const std::optional<CanFrame> reply = responder_(frame);
    if (!reply) return;
    const unsigned length = frame_length_bits(*reply) - kTailBits;
    responder_queue_.push_back({*reply, end_ns, nodes_[sender].bit_time_ns, length});
}

void BusModel::finish_event(const Event& event) {
    if (event.from_responder) {
        finish_responder(event);
        return;
    }
    for (int i = 0; i < kNodes; ++i) {
        Node& n = nodes_[i];
        if (event.outcome[i] == Outcome::none || n.generation != event.generation[i]) continue;
        const bool was_bus_off = n.counters.bus_off();
        switch (event.outcome[i]) {
            case Outcome::sent: {
                const CanFrame frame = n.queue.front().frame;
                n.queue.pop_front();
                n.counters.transmit_ok();  // rule 7
                if (event.receiver >= 0) {
                    Node& r = nodes_[event.receiver];
                    if (r.started && r.generation == event.generation[event.receiver]) {
                        r.counters.receive_ok();  // rule 8
                        deliver(event.receiver, frame, event.end_ns);
                    }
                }
                if (observer_) observer_(i, frame, event.end_ns);
                answer(i, frame, event.end_ns);
                break;
            }
            case Outcome::ack_error:
                n.counters.transmit_ack_error(event.dominant_in_passive_flag[i]);  // rule 3, exception 3a
                n.last_error = LastError::ack;
                break;
            case Outcome::bit_error:
                n.counters.transmit_error();  // rule 3
                n.last_error = LastError::bit;
                break;
            case Outcome::receive_error:
                n.counters.receive_error();  // rule 1
                n.last_error = LastError::stuff;
                break;
            case Outcome::none: break;
        }
        if (!was_bus_off && n.counters.bus_off() && n.bus_off_count < UINT32_MAX) ++n.bus_off_count;
        const bool transmitted = event.outcome[i] != Outcome::receive_error;
        if (transmitted && n.counters.passive()) n.suspend_until_ns = event.end_ns + kSuspendBits * n.bit_time_ns;
    }
    recessive_since_ns_ = event.last_dominant_end_ns;
}

}  // namespace virtual_device
