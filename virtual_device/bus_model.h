// Two CAN nodes on one terminated bus segment (can0 cabled to can1), advanced
// by explicit time in nanoseconds. No clock, thread or I/O inside: the
// library drives it with the monotonic clock, the tests with numbers.
//
// What the model does:
// - A frame occupies the bus for its exact stuffed length at its sender's bit
//   rate, intermission included. Frames wait in a bounded transmit queue per
//   node and leave in order.
// - A node whose frame is ready when the bus turns idle starts it. Nodes
//   ready at the same instant arbitrate bit by bit over the stuffed streams:
//   at the first difference the node sending recessive reads dominant.
//   Inside the arbitration field it has lost and receives the other's frame.
//   After it (equal identifiers, different contents) that is a bit error: an
//   error-active loser's error flag destroys both frames and both
//   transmitters count an error; an error-passive loser's flag is recessive,
//   so the other frame runs to its end, but no node is left to acknowledge
//   it. Two identical frames both run to the end unacknowledged: only a
//   receiver acknowledges, and both nodes are transmitters.
// - A frame is acknowledged when the other node is started, at the same bit
//   time, not bus-off and the cable is plugged in; it then lands in that
//   node's bounded receive FIFO (a full FIFO counts an overrun). A node never
//   receives its own frames.
// - A node at another bit rate, or behind an unplugged cable, neither
//   acknowledges nor disturbs a frame; it sees the bus busy and waits, and
//   never arbitrates with it (channel 0 goes first when both are ready).
// - Fault confinement as in error_counters.h. An unacknowledged or destroyed
//   frame stays at the head of its queue and is retried. An error-passive
//   transmitter waits 8 more bit times (suspend transmission) before its next
//   frame. A bus-off node takes no part until it has seen 128 sequences of
//   11 recessive bits; then it starts again with both counters 0 and its
//   queue as it was.
// - A node can be given a faulty transmitter (fault injection): each frame
//   it still sends after arbitration meets a bit error at the first bit
//   after it. A receiver sees the error flag as a stuff error; a node that
//   is transmitting too (same arbitration field) sees it as a bit error, or,
//   when the faulty node is error-passive, sends its frame on unacknowledged.
// - A node can be given a receive fault (fault injection): every nth frame it
//   would receive is lost, duplicated or corrupted on its way into the FIFO;
//   on the bus the frame was received and acknowledged as usual.
// - An error-passive transmitter that meets an active error flag while it
//   sends its passive one (two identical frames, one node active) counts the
//   ACK error: exception 3a does not apply to it.
// - A third node can be put on the bus (a responder: a remote device that
//   answers test frames). It hears every frame a channel sends alone, at any
//   bit rate, acknowledges it and may queue an answer, which it sends at the
//   bit rate of the frame it answers once the bus is free. A channel with a
//   frame ready at that same instant goes first: the answers it is made for
//   lose arbitration to the frames they answer. Every started channel at that
//   bit time receives an answer; one that nobody hears is dropped. It counts
//   no errors and takes no part when the two channels contend.
#ifndef VIRTUAL_DEVICE_BUS_MODEL_H
#define VIRTUAL_DEVICE_BUS_MODEL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "can/frame_bits.h"
#include "virtual_device/error_counters.h"

namespace virtual_device {

using can::arbitration_end;
using can::CanFrame;
using can::frame_length_bits;
using can::kDominant;
using can::kRecessive;
using can::kTailBits;
using can::stuff;
using can::StuffedBits;
using can::unstuffed_bits;

constexpr uint64_t kNever = UINT64_MAX;

using pelax::LastError;

struct ReceivedFrame {
    CanFrame frame;
    uint64_t time_ns;  // end of the frame on the bus
};

class BusModel {
public:
    static constexpr int kNodes = 2;
    // The sender the observer is given for the responder's frames.
    static constexpr int kResponderNode = 2;
    static constexpr size_t kTransmitQueueDepth = 32;
    static constexpr size_t kReceiveFifoDepth = 256;

    // Called for every frame that completed on the bus with an acknowledgement.
    using FrameObserver = std::function<void(int sender, const CanFrame&, uint64_t end_ns)>;
    void set_observer(FrameObserver observer) { observer_ = std::move(observer); }

    // Takes the node onto the bus with the given bit time; counters reset.
    void start(int node, uint64_t bit_time_ns, uint64_t now_ns);
    // Takes the node off the bus; its queues are emptied and a frame of its
    // under way does not complete.
    void stop(int node, uint64_t now_ns);
    bool started(int node) const { return nodes_[node].started; }

    // What the responder answers to a frame; nothing: no answer. Empty: no
    // responder on the bus.
    using Responder = std::function<std::optional<CanFrame>(const CanFrame&)>;
    void set_responder(Responder responder) { responder_ = std::move(responder); }
    size_t responder_waiting() const { return responder_queue_.size(); }
    static constexpr size_t kResponderQueueDepth = 256;

    // In unplugged mode no node hears the other.
    void set_unplugged(bool unplugged) { unplugged_ = unplugged; }

    // A node with a faulty transmitter: every frame it starts meets a bit
    // error at the first bit after arbitration, so its counter climbs to
    // bus-off, and again after each recovery.
    void set_transmit_fault(int node, bool faulty) { faulty_transmitter_[node] = faulty; }

    // Fault injection on the receiving side: of the frames the node would
    // receive, every `every`-th is lost, arrives twice, or arrives with its
    // last data bit flipped (a frame without data arrives unchanged).
    // Counted from the node's start; with a window, only for the frames
    // that end from from_ns after the node's start until until_ns after it
    // (until_ns 0: to the end), counted from the window's start.
    struct ReceiveFault {
        enum Kind { none, drop, duplicate, corrupt } kind = none;
        uint32_t every = 0;
        uint64_t from_ns = 0;
        uint64_t until_ns = 0;
    };
    void set_receive_fault(int node, ReceiveFault fault) { receive_faults_[node] = fault; }

    // Queues a frame; false when the queue is full or the node cannot send
    // (not started, bus-off). On an idle bus the frame starts at once.
    bool enqueue(int node, const CanFrame& frame, uint64_t now_ns);

    size_t receive_waiting(int node) const { return nodes_[node].received.size(); }
    std::optional<ReceivedFrame> pop_received(int node);

    // Runs the bus up to now_ns. Time never goes back: an earlier now_ns is
    // treated as the latest time seen.
    void advance_to(uint64_t now_ns);

    // The earliest time at which the bus state will change by itself
    // (a frame ending, a queued frame starting, a bus-off node recovering);
    // kNever when nothing is pending.
    uint64_t next_event_ns() const;

    // True while a frame or an error sequence is on the bus.
    bool busy() const { return in_flight_.has_value(); }

    const ErrorCounters& counters(int node) const { return nodes_[node].counters; }
    uint32_t overruns(int node) const { return nodes_[node].overruns; }
    uint32_t bus_off_count(int node) const { return nodes_[node].bus_off_count; }
    LastError last_error(int node) const { return nodes_[node].last_error; }
    size_t transmit_waiting(int node) const { return nodes_[node].queue.size(); }
    uint64_t now_ns() const { return now_ns_; }

private:
    struct Queued {
        CanFrame frame;
        uint64_t ready_ns;
        StuffedBits bits;  // made once: a frame may be retried many times
    };

    struct Node {
        bool started = false;
        uint64_t bit_time_ns = 0;
        uint64_t generation = 0;  // changes on every start and stop
        uint64_t started_ns = 0;
        uint64_t suspend_until_ns = 0;
        std::deque<Queued> queue;
        std::deque<ReceivedFrame> received;
        ErrorCounters counters;
        uint32_t overruns = 0;
        uint32_t bus_off_count = 0;
        uint64_t delivered = 0;  // frames the bus gave it, for the receive fault
        LastError last_error = LastError::none;
    };

    enum class Outcome : uint8_t { none, sent, ack_error, bit_error, receive_error };

    // One stretch of bus activity, its effects applied when it ends.
    struct Event {
        uint64_t start_ns = 0;
        uint64_t end_ns = 0;
        uint64_t last_dominant_end_ns = 0;
        Outcome outcome[kNodes] = {Outcome::none, Outcome::none};
        uint64_t generation[kNodes] = {0, 0};
        int receiver = -1;                                 // node that receives the completed frame
        int sender = -1;                                   // node whose frame completes on the bus, if any
        bool from_responder = false;                       // the responder's answer
        bool responder_receiver[kNodes] = {false, false};  // channels that receive it
        // An error-passive transmitter saw a dominant bit during its passive
        // error flag (another node's active flag): exception 3a does not apply.
        bool dominant_in_passive_flag[kNodes] = {false, false};
    };

    // Per node: the stuffed bit at which its faulty transmitter reads back a
    // wrong level (the first bit after arbitration), or kNoFault.
    static constexpr size_t kNoFault = SIZE_MAX;
    using Faults = size_t[kNodes];

    bool can_send(int node) const;
    uint64_t ready_ns(int node) const;
    bool hears(int listener, int talker) const;
    uint64_t recovery_due_ns(int node) const;

    Event new_event(uint64_t start_ns) const;  // nothing decided yet
    size_t fault_index(int node) const;
    void begin_event(uint64_t start_ns);
    // The responder's next answer, when it can start at start_ns.
    uint64_t responder_ready_ns() const;
    void begin_responder(uint64_t start_ns);
    void finish_responder(const Event& event);
    void answer(int sender, const CanFrame& frame, uint64_t end_ns);
    void begin_single(int talker, uint64_t start_ns, size_t fault_at);
    void begin_faulty(int talker, uint64_t start_ns, size_t wrong);
    void begin_contention(uint64_t start_ns, const Faults& faults);
    void commit(const Event& event);  // puts the event on the bus
    void finish_event(const Event& event);
    void deliver(int node, CanFrame frame, uint64_t end_ns);  // into the receive FIFO
    void apply_recessive_run(uint64_t until_ns);

    Node nodes_[kNodes];
    bool unplugged_ = false;
    bool faulty_transmitter_[kNodes] = {false, false};
    ReceiveFault receive_faults_[kNodes];
    uint64_t now_ns_ = 0;
    uint64_t bus_free_ns_ = 0;         // end of the last event's intermission
    uint64_t recessive_since_ns_ = 0;  // end of the last dominant bit on the bus
    std::optional<Event> in_flight_;
    FrameObserver observer_;

    struct Answer {
        CanFrame frame;
        uint64_t ready_ns;
        uint64_t bit_time_ns;
        unsigned length_bits;  // stuffed SOF..CRC
    };
    Responder responder_;
    std::deque<Answer> responder_queue_;
};

}  // namespace virtual_device

#endif
