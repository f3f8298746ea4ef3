#include "virtual_device/bus_model.h"

#include "can/little_endian.h"
#include "virtual_device/echo_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace virtual_device {
namespace {

constexpr uint64_t kBit10k = 100000;  // ns
constexpr uint64_t kBit250k = 4000;
constexpr uint64_t kBit500k = 2000;
constexpr uint64_t kBit1000k = 1000;
constexpr uint64_t kMs = 1000000;

// The traffic test's frame: id 0, 8 bytes, a little-endian counter first.
CanFrame program_frame(uint32_t counter) {
    CanFrame frame;
    frame.dlc = 8;
    can::put_little_endian(frame.data, counter, 4);
    return frame;
}

CanFrame frame_with_id(uint32_t id, bool extended = false) {
    CanFrame frame = program_frame(1);
    frame.id = id;
    frame.extended = extended;
    return frame;
}

// Runs the bus until the given number of frames (or error sequences) have
// ended; returns the time the last one ended.
uint64_t run_events(BusModel& bus, int events) {
    uint64_t t = bus.now_ns();
    for (int ended = 0; ended < events;) {
        const bool was_busy = bus.busy();
        t = bus.next_event_ns();
        if (t == kNever) break;
        bus.advance_to(t);
        if (was_busy) ++ended;
    }
    return t;
}

class BusModelTest : public testing::Test {
protected:
    void start_both(uint64_t bit0, uint64_t bit1) {
        bus.start(0, bit0, 0);
        bus.start(1, bit1, 0);
    }

    // Both nodes get a frame ready while the bus is busy with another frame,
    // so both start at the same instant when it ends. Returns that instant.
    uint64_t contend(const CanFrame& frame0, const CanFrame& frame1) {
        const CanFrame pilot = frame_with_id(0x7FF);
        EXPECT_TRUE(bus.enqueue(0, pilot, 0));
        EXPECT_TRUE(bus.enqueue(0, frame0, 1000));
        EXPECT_TRUE(bus.enqueue(1, frame1, 1000));
        const uint64_t pilot_end = frame_length_bits(pilot) * bus_bit_ns;
        bus.advance_to(pilot_end);
        EXPECT_TRUE(bus.pop_received(1).has_value());
        return pilot_end;
    }

    BusModel bus;
    uint64_t bus_bit_ns = kBit1000k;
};

TEST_F(BusModelTest, AtTenKbitTheBusCarriesExactlyWhatTheBitLengthsAllow) {
    start_both(kBit10k, kBit10k);
    for (uint32_t counter = 1; counter <= 32; ++counter) ASSERT_TRUE(bus.enqueue(0, program_frame(counter), 0));

    uint64_t end = 0;
    for (uint32_t counter = 1; counter <= 32; ++counter) {
        end += frame_length_bits(program_frame(counter)) * kBit10k;
        bus.advance_to(end - 1);
        EXPECT_EQ(bus.receive_waiting(1), counter - 1) << "frame " << counter << " not yet complete";
        bus.advance_to(end);
        ASSERT_EQ(bus.receive_waiting(1), counter) << "frame " << counter << " complete at its last bit";
    }
    for (uint32_t counter = 1; counter <= 32; ++counter) {
        const auto received = bus.pop_received(1);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->frame.data[0], counter);  // in order
    }
    EXPECT_EQ(bus.counters(0).tec(), 0);
    EXPECT_EQ(bus.receive_waiting(0), 0u);  // a node never receives its own frames
}

TEST_F(BusModelTest, AtOneMbitTwoHundredFramesASecondLeaveWithoutDelay) {
    start_both(kBit1000k, kBit1000k);
    // As the program: every 10 ms one frame on channel 0, a moment later one on channel 1.
    for (uint32_t pass = 0; pass < 100; ++pass) {
        const uint64_t t = pass * 10 * kMs;
        const CanFrame frame = program_frame(pass + 1);
        ASSERT_TRUE(bus.enqueue(0, frame, t));
        ASSERT_TRUE(bus.enqueue(1, frame, t + 1000));
        const uint64_t both_done = t + 2 * frame_length_bits(frame) * kBit1000k;
        bus.advance_to(both_done);
        ASSERT_EQ(bus.transmit_waiting(0), 0u) << "pass " << pass;
        ASSERT_EQ(bus.transmit_waiting(1), 0u) << "pass " << pass;
        const auto at1 = bus.pop_received(1);
        const auto at0 = bus.pop_received(0);
        ASSERT_TRUE(at1 && at0) << "pass " << pass;
        EXPECT_EQ(at1->time_ns, t + frame_length_bits(frame) * kBit1000k);
        EXPECT_EQ(at0->time_ns, both_done);
    }
    EXPECT_EQ(bus.counters(0).tec(), 0);
    EXPECT_EQ(bus.counters(1).tec(), 0);
}

// No acknowledgement: the transmitter climbs by 8 per attempt to 128 and
// stays there, retrying the same frame.
struct NoAckCase {
    const char* name;
    uint64_t bit0;
    uint64_t bit1;
    bool start_peer;
    bool unplugged;
    friend void PrintTo(const NoAckCase& c, std::ostream* os) { *os << c.name; }
};

class UnacknowledgedTransmitter : public testing::TestWithParam<NoAckCase> {};

TEST_P(UnacknowledgedTransmitter, ClimbsToErrorPassiveAndStaysThere) {
    const NoAckCase& c = GetParam();
    BusModel bus;
    bus.set_unplugged(c.unplugged);
    bus.start(0, c.bit0, 0);
    if (c.start_peer) bus.start(1, c.bit1, 0);
    ASSERT_TRUE(bus.enqueue(0, program_frame(1), 0));

    for (int attempt = 1; attempt <= 16; ++attempt) {
        run_events(bus, 1);
        ASSERT_EQ(bus.counters(0).tec(), 8 * attempt) << "attempt " << attempt;
    }
    EXPECT_EQ(bus.counters(0).state(), ErrorState::passive);
    run_events(bus, 500);
    EXPECT_EQ(bus.counters(0).tec(), 128);
    EXPECT_EQ(bus.last_error(0), LastError::ack);
    EXPECT_EQ(bus.transmit_waiting(0), 1u);  // still retrying the first frame
    EXPECT_EQ(bus.receive_waiting(1), 0u);
    EXPECT_EQ(bus.counters(1).tec(), 0);
    EXPECT_EQ(bus.counters(1).rec(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnacknowledgedTransmitter,
    testing::Values(NoAckCase{"peer_at_another_rate", kBit500k, kBit250k, true, false},
        NoAckCase{"peer_not_started", kBit1000k, kBit1000k, false, false},
        NoAckCase{"cable_unplugged", kBit1000k, kBit1000k, true, true}),
    [](const testing::TestParamInfo<NoAckCase>& info) { return std::string(info.param.name); });

TEST_F(BusModelTest, BothChannelsAtDifferentRatesBothFreezeAt128) {
    start_both(kBit500k, kBit250k);
    ASSERT_TRUE(bus.enqueue(0, program_frame(1), 0));
    ASSERT_TRUE(bus.enqueue(1, program_frame(1), 0));
    bus.advance_to(1000 * kMs);
    EXPECT_EQ(bus.counters(0).tec(), 128);
    EXPECT_EQ(bus.counters(1).tec(), 128);
    EXPECT_EQ(bus.receive_waiting(0) + bus.receive_waiting(1), 0u);
}

TEST_F(BusModelTest, LowerIdentifierWinsArbitrationAndBothFramesArrive) {
    start_both(kBit1000k, kBit1000k);
    const uint64_t start = contend(frame_with_id(0x200), frame_with_id(0x100));
    const uint64_t first_end = start + frame_length_bits(frame_with_id(0x100)) * kBit1000k;
    bus.advance_to(first_end - 1);
    EXPECT_EQ(bus.receive_waiting(0), 0u);
    bus.advance_to(first_end);
    EXPECT_EQ(bus.receive_waiting(0), 1u);
    EXPECT_EQ(bus.receive_waiting(1), 0u);
    bus.advance_to(first_end + frame_length_bits(frame_with_id(0x200)) * kBit1000k);
    EXPECT_EQ(bus.receive_waiting(1), 1u);
    EXPECT_EQ(bus.counters(0).tec(), 0);
    EXPECT_EQ(bus.counters(1).tec(), 0);
}

TEST_F(BusModelTest, BaseFrameBeatsExtendedFrameWithTheSameBaseIdentifier) {
    start_both(kBit1000k, kBit1000k);
    contend(frame_with_id(0x123u << 18, true), frame_with_id(0x123));
    run_events(bus, 1);
    ASSERT_EQ(bus.receive_waiting(0), 1u);
    EXPECT_FALSE(bus.pop_received(0)->frame.extended);
    run_events(bus, 1);
    ASSERT_EQ(bus.receive_waiting(1), 1u);
    EXPECT_TRUE(bus.pop_received(1)->frame.extended);
}

TEST_F(BusModelTest, IdenticalFramesAtOnceAreAcknowledgedByNobody) {
    start_both(kBit1000k, kBit1000k);
    contend(program_frame(7), program_frame(7));
    run_events(bus, 1);
    EXPECT_EQ(bus.counters(0).tec(), 8);
    EXPECT_EQ(bus.counters(1).tec(), 8);
    EXPECT_EQ(bus.last_error(0), LastError::ack);
    run_events(bus, 200);
    EXPECT_EQ(bus.counters(0).tec(), 128);
    EXPECT_EQ(bus.counters(1).tec(), 128);
    EXPECT_EQ(bus.receive_waiting(0) + bus.receive_waiting(1), 0u);
}

// Equal identifiers, different data: the node that sends recessive where the
// other sends dominant sees a bit error after arbitration.
class SameIdentifierDifferentData : public BusModelTest {
protected:
    void SetUp() override {
        start_both(kBit1000k, kBit1000k);
        // data[0] 0x01 against 0x02: at the first difference node 1 sends recessive.
        contend(program_frame(1), program_frame(2));
    }
    static constexpr int kWinner = 0;
    static constexpr int kLoser = 1;
};

TEST_F(SameIdentifierDifferentData, ActiveErrorFlagDestroysBothFrames) {
    run_events(bus, 1);
    EXPECT_EQ(bus.counters(kWinner).tec(), 8);
    EXPECT_EQ(bus.counters(kLoser).tec(), 8);
    EXPECT_EQ(bus.last_error(kLoser), LastError::bit);
    EXPECT_EQ(bus.last_error(kWinner), LastError::bit);
    EXPECT_EQ(bus.receive_waiting(0) + bus.receive_waiting(1), 0u);
    EXPECT_EQ(bus.transmit_waiting(0) + bus.transmit_waiting(1), 2u);
}

TEST_F(SameIdentifierDifferentData, PassiveLoserLetsTheFrameThroughUnacknowledged) {
    run_events(bus, 16);
    ASSERT_EQ(bus.counters(kWinner).tec(), 128);
    ASSERT_EQ(bus.counters(kLoser).tec(), 128);
    run_events(bus, 1);
    EXPECT_EQ(bus.counters(kLoser).tec(), 136);
    EXPECT_EQ(bus.counters(kWinner).tec(), 128);  // ACK error while passive: unchanged
    EXPECT_EQ(bus.last_error(kWinner), LastError::ack);
    EXPECT_EQ(bus.receive_waiting(0) + bus.receive_waiting(1), 0u);
}

TEST_F(SameIdentifierDifferentData, LoserGoesBusOffAndRecoversAfter128RecessiveSequences) {
    uint64_t bus_off_at = 0;
    for (int i = 0; i < 100 && bus_off_at == 0; ++i) {
        const uint64_t t = run_events(bus, 1);
        if (bus.counters(kLoser).bus_off()) bus_off_at = t;
    }
    ASSERT_NE(bus_off_at, 0u) << "the loser never went bus-off";
    EXPECT_EQ(bus.bus_off_count(kLoser), 1u);
    EXPECT_FALSE(bus.enqueue(kLoser, program_frame(9), bus_off_at));  // a bus-off node takes nothing

    uint64_t back_at = 0;
    for (int i = 0; i < 4000 && back_at == 0; ++i) {
        const uint64_t t = bus.next_event_ns();
        bus.advance_to(t);
        if (!bus.counters(kLoser).bus_off()) back_at = t;
    }
    ASSERT_NE(back_at, 0u) << "the loser never recovered";
    EXPECT_GE(back_at - bus_off_at, 128u * 11 * kBit1000k);
    EXPECT_EQ(bus.counters(kLoser).rec(), 0);
    EXPECT_LT(bus.counters(kLoser).tec(), 128);
    EXPECT_EQ(bus.transmit_waiting(kLoser), 1u);  // its queue as it was

    // Back on the bus while the other node, error-passive, suspends its
    // transmission: the loser's frame goes through at last.
    run_events(bus, 1);
    ASSERT_EQ(bus.receive_waiting(kWinner), 1u);
    EXPECT_EQ(bus.pop_received(kWinner)->frame.data[0], 2);
}

// Fault confinement where two transmitters meet: each row starts both nodes
// at 1 Mbit/s and makes the marked ones error-passive with their own frame
// (16 unacknowledged attempts behind an unplugged cable; the frame stays
// queued). Then a healthy active node sends a frame, the others become
// ready meanwhile, and the one event that starts at its end is judged.
struct MeetingCase {
    const char* name;
    CanFrame frame[2];
    bool passive[2];
    bool faulty[2];
    int tec[2];
    int rec[2];
    LastError last_error[2];
    size_t received[2];
    friend void PrintTo(const MeetingCase& c, std::ostream* os) { *os << c.name; }
};

class TransmittersMeet : public BusModelTest, public testing::WithParamInterface<MeetingCase> {};

TEST_P(TransmittersMeet, CountersFollowTheRules) {
    const MeetingCase& c = GetParam();
    start_both(kBit1000k, kBit1000k);
    bus.set_unplugged(true);
    for (int node = 0; node < 2; ++node) {
        if (!c.passive[node]) continue;
        ASSERT_TRUE(bus.enqueue(node, c.frame[node], bus.now_ns()));
        run_events(bus, 16);
        ASSERT_EQ(bus.counters(node).tec(), 128);
    }
    bus.set_unplugged(false);
    for (int node = 0; node < 2; ++node) bus.set_transmit_fault(node, c.faulty[node]);

    const int pilot_sender = !c.passive[0] && !c.faulty[0] ? 0 : 1;
    ASSERT_FALSE(c.passive[pilot_sender] || c.faulty[pilot_sender]) << "a row needs one healthy active node";
    const uint64_t t = bus.now_ns();
    ASSERT_TRUE(bus.enqueue(pilot_sender, frame_with_id(0x7FF), t));
    for (int node = 0; node < 2; ++node) {
        if (!c.passive[node]) {
            ASSERT_TRUE(bus.enqueue(node, c.frame[node], t + kBit1000k));
        }
    }
    run_events(bus, 1);
    ASSERT_TRUE(bus.pop_received(1 - pilot_sender).has_value()) << "the pilot frame";

    run_events(bus, 1);
    for (int node = 0; node < 2; ++node) {
        EXPECT_EQ(bus.counters(node).tec(), c.tec[node]) << "node " << node;
        EXPECT_EQ(bus.counters(node).rec(), c.rec[node]) << "node " << node;
        EXPECT_EQ(bus.last_error(node), c.last_error[node]) << "node " << node;
        EXPECT_EQ(bus.receive_waiting(node), c.received[node]) << "node " << node;
    }
}

CanFrame with_id(uint32_t id) { return frame_with_id(id); }

INSTANTIATE_TEST_SUITE_P(Rows, TransmittersMeet,
    testing::Values(MeetingCase{"identical_frames_both_active", {program_frame(7), program_frame(7)}, {false, false},
                        {false, false}, {8, 8}, {0, 0}, {LastError::ack, LastError::ack}, {0, 0}},
        // The active node's error flag falls into the passive node's passive flag: +8 for both.
        MeetingCase{"identical_frames_passive_meets_active_flag", {program_frame(7), program_frame(7)}, {true, false},
            {false, false}, {136, 8}, {0, 0}, {LastError::ack, LastError::ack}, {0, 0}},
        MeetingCase{"identical_frames_active_meets_passive", {program_frame(7), program_frame(7)}, {false, true},
            {false, false}, {8, 136}, {0, 0}, {LastError::ack, LastError::ack}, {0, 0}},
        // A faulty transmitter in contention: same identifier, both still transmitting when it fails.
        MeetingCase{"faulty_node_same_identifier", {program_frame(7), program_frame(7)}, {false, false}, {true, false},
            {8, 8}, {0, 0}, {LastError::bit, LastError::bit}, {0, 0}},
        // It wins arbitration and then fails: the other, now a receiver, sees a stuff error.
        MeetingCase{"faulty_node_wins_arbitration", {with_id(0x100), with_id(0x200)}, {false, false}, {true, false},
            {8, 0}, {0, 1}, {LastError::bit, LastError::stuff}, {0, 0}},
        // It loses arbitration: it receives the other's frame; no error.
        MeetingCase{"faulty_node_loses_arbitration", {with_id(0x200), with_id(0x100)}, {false, false}, {true, false},
            {0, 0}, {0, 0}, {LastError::none, LastError::none}, {1, 0}},
        // Faulty and error-passive: its flag is recessive, the other frame runs on unacknowledged.
        MeetingCase{"faulty_passive_node_same_identifier", {program_frame(7), program_frame(7)}, {true, false},
            {true, false}, {136, 8}, {0, 0}, {LastError::bit, LastError::ack}, {0, 0}}),
    [](const testing::TestParamInfo<MeetingCase>& info) { return std::string(info.param.name); });

// Receive faults: of nine frames from node 0, every third goes wrong on its
// way into node 1's FIFO; the bus itself carried and acknowledged them all.
struct ReceiveFaultCase {
    const char* name;
    BusModel::ReceiveFault::Kind kind;
    std::vector<uint32_t> counters;  // as node 1 receives them
    std::vector<uint32_t> flipped;   // those with the last data bit flipped
    friend void PrintTo(const ReceiveFaultCase& c, std::ostream* os) { *os << c.name; }
};

class ReceiveFaults : public BusModelTest, public testing::WithParamInterface<ReceiveFaultCase> {};

TEST_P(ReceiveFaults, EveryThirdFrameGoesWrongAtTheReceiverOnly) {
    const ReceiveFaultCase& c = GetParam();
    start_both(kBit1000k, kBit1000k);
    bus.set_receive_fault(1, {c.kind, 3});
    for (uint32_t counter = 1; counter <= 9; ++counter) {
        ASSERT_TRUE(bus.enqueue(0, program_frame(counter), bus.now_ns()));
        run_events(bus, 1);
    }
    std::vector<uint32_t> counters;
    std::vector<uint32_t> flipped;
    while (const auto received = bus.pop_received(1)) {
        const uint32_t counter = can::get_little_endian(received->frame.data, 4);
        counters.push_back(counter);
        if (received->frame.data[7] != 0) flipped.push_back(counter);
    }
    EXPECT_EQ(counters, c.counters);
    EXPECT_EQ(flipped, c.flipped);
    EXPECT_EQ(bus.counters(0).tec(), 0) << "the sender saw nine acknowledged frames";
    EXPECT_EQ(bus.overruns(1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReceiveFaults,
    testing::Values(ReceiveFaultCase{"none", BusModel::ReceiveFault::none, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        ReceiveFaultCase{"drop", BusModel::ReceiveFault::drop, {1, 2, 4, 5, 7, 8}, {}},
        ReceiveFaultCase{"duplicate", BusModel::ReceiveFault::duplicate, {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9}, {}},
        ReceiveFaultCase{"corrupt", BusModel::ReceiveFault::corrupt, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 6, 9}}),
    [](const testing::TestParamInfo<ReceiveFaultCase>& info) { return std::string(info.param.name); });

// A receive fault with a window acts only on the frames that end within it,
// counted from the window's start, and from each start of the node anew.
TEST_F(BusModelTest, AReceiveFaultWithAWindowActsOnlyWithinIt) {
    for (int start = 0; start < 2; ++start) {
        start_both(kBit1000k, kBit1000k);
        const uint64_t started = bus.now_ns();
        bus.set_receive_fault(1, {BusModel::ReceiveFault::drop, 2, 3'000'000, 6'000'000});
        std::vector<uint64_t> dropped_at;  // ms after the start, of each frame not received
        for (uint32_t counter = 1; counter <= 9; ++counter) {
            // One frame a millisecond: each ends in the millisecond it started.
            bus.advance_to(started + counter * 1'000'000);
            ASSERT_TRUE(bus.enqueue(0, program_frame(counter), bus.now_ns()));
            run_events(bus, 1);
            if (bus.receive_waiting(1) == 0) {
                dropped_at.push_back(counter);
            } else {
                (void)bus.pop_received(1);
            }
        }
        // Frames 3, 4 and 5 end in the window; the second of them (4) is lost.
        EXPECT_EQ(dropped_at, std::vector<uint64_t>{4}) << "start " << start;
        bus.stop(0, bus.now_ns());
        bus.stop(1, bus.now_ns());
    }
}

TEST_F(BusModelTest, FaultyTransmitterGoesBusOffAndComesBackAfterRecovery) {
    start_both(kBit1000k, kBit1000k);
    bus.set_transmit_fault(1, true);
    ASSERT_TRUE(bus.enqueue(1, program_frame(1), 0));
    for (int attempt = 1; attempt <= 32; ++attempt) {
        run_events(bus, 1);
        ASSERT_EQ(bus.counters(1).tec(), 8 * attempt) << "attempt " << attempt;
        ASSERT_EQ(bus.counters(0).rec(), attempt);  // the receiver sees each error flag
    }
    EXPECT_TRUE(bus.counters(1).bus_off());
    EXPECT_EQ(bus.bus_off_count(1), 1u);
    EXPECT_EQ(bus.last_error(1), LastError::bit);
    EXPECT_EQ(bus.last_error(0), LastError::stuff);
    EXPECT_EQ(bus.receive_waiting(0), 0u);

    // The other channel still sends, and nobody acknowledges it while channel 1 is off.
    bus.set_transmit_fault(1, false);
    const uint64_t off_at = bus.now_ns();
    bus.advance_to(off_at + 128 * 11 * kBit1000k + 1000 * kBit1000k);
    EXPECT_FALSE(bus.counters(1).bus_off());
    EXPECT_EQ(bus.receive_waiting(0), 1u);  // the frame it kept goes through after recovery
}

TEST_F(BusModelTest, FullReceiveFifoCountsOverruns) {
    start_both(kBit1000k, kBit1000k);
    uint64_t t = 0;
    for (uint32_t counter = 1; counter <= 300; ++counter) {
        ASSERT_TRUE(bus.enqueue(0, program_frame(counter), t));
        t += 200000;  // longer than a frame
        bus.advance_to(t);
    }
    EXPECT_EQ(bus.receive_waiting(1), BusModel::kReceiveFifoDepth);
    EXPECT_EQ(bus.overruns(1), 300u - BusModel::kReceiveFifoDepth);
    EXPECT_EQ(bus.pop_received(1)->frame.data[0], 1);  // the oldest are kept
}

TEST_F(BusModelTest, TransmitQueueIsBoundedAndNeedsAStartedNode) {
    EXPECT_FALSE(bus.enqueue(0, program_frame(1), 0));
    bus.start(0, kBit10k, 0);
    for (size_t i = 0; i < BusModel::kTransmitQueueDepth; ++i) ASSERT_TRUE(bus.enqueue(0, program_frame(1), 0));
    EXPECT_FALSE(bus.enqueue(0, program_frame(1), 0));
}

TEST_F(BusModelTest, StoppingANodeDropsItsFrameUnderWayAndItsQueues) {
    start_both(kBit10k, kBit10k);
    ASSERT_TRUE(bus.enqueue(0, program_frame(1), 0));
    ASSERT_TRUE(bus.enqueue(0, program_frame(2), 0));
    bus.advance_to(5 * kMs);  // the first frame is on the bus
    bus.stop(0, 5 * kMs);
    bus.advance_to(100 * kMs);
    EXPECT_EQ(bus.receive_waiting(1), 0u);
    EXPECT_EQ(bus.transmit_waiting(0), 0u);
    EXPECT_EQ(bus.counters(1).rec(), 0);
}

TEST_F(BusModelTest, TimeNeverGoesBack) {
    start_both(kBit10k, kBit10k);
    ASSERT_TRUE(bus.enqueue(0, program_frame(1), 0));
    bus.advance_to(50 * kMs);
    ASSERT_EQ(bus.receive_waiting(1), 1u);
    bus.advance_to(1 * kMs);
    EXPECT_EQ(bus.now_ns(), 50 * kMs);
    EXPECT_EQ(bus.receive_waiting(1), 1u);
}

// The echo node: a third node that acknowledges every frame and answers the
// echo test's frames once the bus is free.
class EchoNodeTest : public testing::Test {
protected:
    EchoNodeTest() { bus.set_responder(echo_test_answer); }

    static CanFrame test_frame(uint8_t first) {
        CanFrame frame = frame_with_id(0x77);
        for (uint8_t i = 0; i < 8; ++i) frame.data[i] = static_cast<uint8_t>(first + i);
        return frame;
    }

    BusModel bus;
};

TEST_F(EchoNodeTest, AChannelAloneIsAcknowledgedAndGetsTheAnswerRightAfterItsFrame) {
    bus.start(0, kBit500k, 0);
    const CanFrame sent = test_frame(0xFE);
    ASSERT_TRUE(bus.enqueue(0, sent, 0));
    const uint64_t frame_end = frame_length_bits(sent) * kBit500k;
    bus.advance_to(frame_end);
    EXPECT_EQ(bus.counters(0).tec(), 0) << "acknowledged by the echo node";
    EXPECT_EQ(bus.transmit_waiting(0), 0u);
    EXPECT_EQ(bus.receive_waiting(0), 0u) << "the answer is not yet on the bus";

    const auto expected = echo_test_answer(sent);
    ASSERT_TRUE(expected.has_value());
    bus.advance_to(frame_end + 10 * kMs);
    const auto answer = bus.pop_received(0);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->frame.id, 0x78u);
    const uint8_t want[8] = {0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_TRUE(std::equal(want, want + 8, answer->frame.data));
    EXPECT_EQ(answer->time_ns, frame_end + frame_length_bits(*expected) * kBit500k);
    EXPECT_EQ(bus.next_event_ns(), kNever);
}

TEST_F(EchoNodeTest, OtherFramesAreAcknowledgedButNotAnswered) {
    bus.start(0, kBit500k, 0);
    CanFrame extended = test_frame(0);
    extended.extended = true;
    for (const CanFrame& frame : {frame_with_id(0x120), frame_with_id(0x78), extended})
        ASSERT_TRUE(bus.enqueue(0, frame, 0));
    bus.advance_to(10 * kMs);
    EXPECT_EQ(bus.transmit_waiting(0), 0u);
    EXPECT_EQ(bus.counters(0).tec(), 0);
    EXPECT_EQ(bus.receive_waiting(0), 0u);
}

TEST_F(EchoNodeTest, AFrameReadyWhenTheAnswerIsGoesFirst) {
    bus.start(0, kBit500k, 0);
    ASSERT_TRUE(bus.enqueue(0, test_frame(1), 0));
    ASSERT_TRUE(bus.enqueue(0, test_frame(2), 0));  // ready as the first one ends
    bus.advance_to(10 * kMs);
    ASSERT_EQ(bus.receive_waiting(0), 2u);
    const auto first = bus.pop_received(0);
    const auto second = bus.pop_received(0);
    EXPECT_EQ(first->frame.data[0], 2);
    EXPECT_EQ(second->frame.data[0], 3);
    const uint64_t frame_bits = frame_length_bits(test_frame(1)) + frame_length_bits(test_frame(2));
    EXPECT_EQ(first->time_ns, (frame_bits + frame_length_bits(*echo_test_answer(test_frame(1)))) * kBit500k)
        << "both test frames first, then the answers";
}

TEST_F(EchoNodeTest, BothStartedChannelsAtTheRateReceiveTheAnswer) {
    bus.start(0, kBit500k, 0);
    bus.start(1, kBit500k, 0);
    ASSERT_TRUE(bus.enqueue(0, test_frame(7), 0));
    bus.advance_to(10 * kMs);
    ASSERT_EQ(bus.receive_waiting(1), 2u) << "the test frame and its answer";
    EXPECT_EQ(bus.pop_received(1)->frame.id, 0x77u);
    EXPECT_EQ(bus.pop_received(1)->frame.id, 0x78u);
    EXPECT_EQ(bus.pop_received(0)->frame.id, 0x78u);
}

TEST_F(EchoNodeTest, AnAnswerNobodyHearsIsDroppedAndUnpluggedNothingIsAcknowledged) {
    bus.start(0, kBit500k, 0);
    ASSERT_TRUE(bus.enqueue(0, test_frame(1), 0));
    const uint64_t frame_end = frame_length_bits(test_frame(1)) * kBit500k;
    bus.advance_to(frame_end);
    bus.stop(0, frame_end);
    bus.start(0, kBit250k, frame_end);  // back at another rate: the answer's rate is gone
    bus.advance_to(frame_end + 10 * kMs);
    EXPECT_EQ(bus.receive_waiting(0), 0u);
    EXPECT_EQ(bus.responder_waiting(), 0u);
    EXPECT_EQ(bus.next_event_ns(), kNever);

    bus.set_unplugged(true);
    ASSERT_TRUE(bus.enqueue(0, test_frame(1), bus.now_ns()));
    bus.advance_to(bus.now_ns() + 5 * kMs);
    EXPECT_GT(bus.counters(0).tec(), 0) << "unplugged, the echo node does not acknowledge";
    EXPECT_EQ(bus.receive_waiting(0), 0u);
}

TEST(EchoTestAnswer, AnswersTestFramesOfAnyLengthOnly) {
    CanFrame frame;
    frame.id = 0x77;
    frame.dlc = 3;
    frame.data[0] = 0xFF;
    frame.data[1] = 0x10;
    frame.data[2] = 0x20;
    const auto answer = echo_test_answer(frame);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 0x78u);
    EXPECT_EQ(answer->dlc, 3);
    EXPECT_EQ(answer->data[0], 0x00);
    EXPECT_EQ(answer->data[1], 0x11);
    EXPECT_EQ(answer->data[2], 0x21);
    frame.remote = true;
    EXPECT_FALSE(echo_test_answer(frame).has_value());
}

}  // namespace
}  // namespace virtual_device
