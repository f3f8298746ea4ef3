/*
 * Drives an ErrorCounters object directly, with no bus or clock, and checks the CAN fault
 * confinement arithmetic. A table of cases lists events as repeated steps; each case replays them
 * on a fresh object and compares both counters and the resulting state at the end. Separate tests
 * push the object to bus-off by transmit errors and then feed it runs of recessive bits, since
 * leaving bus-off depends on those runs and not on frames.
 */
#include "virtual_device/error_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace virtual_device {
namespace {

enum class Event { tx_ok, tx_ack_error, tx_ack_error_dominant_seen, tx_error, rx_ok, rx_error, rx_dominant_after_flag };

struct Step {
    Event event;
    int times;
};

// One table row: the steps run in order on the same counters, and tec, rec and state are what must
// hold after the last one, so intermediate values go unchecked.
struct ConfinementCase {
    const char* name;
    std::vector<Step> steps;
    int tec;
    int rec;
    ErrorState state;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of a
    // raw byte dump.
    friend void PrintTo(const ConfinementCase& c, std::ostream* os) { *os << c.name; }
};

void apply(ErrorCounters& counters, const Step& step) {
    for (int i = 0; i < step.times; ++i) {
        switch (step.event) {
            case Event::tx_ok: counters.transmit_ok(); break;
            case Event::tx_ack_error: counters.transmit_ack_error(); break;
            // The argument matters once the node is error-passive: two such errors at 128 still
            // add 8 each and give 144, where the plain call leaves 128.
            case Event::tx_ack_error_dominant_seen: counters.transmit_ack_error(true); break;
            case Event::tx_error: counters.transmit_error(); break;
            case Event::rx_ok: counters.receive_ok(); break;
            case Event::rx_error: counters.receive_error(); break;
            case Event::rx_dominant_after_flag: counters.receive_error_dominant_after_flag(); break;
        }
    }
}

class FaultConfinement : public testing::TestWithParam<ConfinementCase> {};

TEST_P(FaultConfinement, CountersAndStateFollowTheRules) {
    ErrorCounters counters;
    for (const Step& step : GetParam().steps) apply(counters, step);
    EXPECT_EQ(counters.tec(), GetParam().tec);
    EXPECT_EQ(counters.rec(), GetParam().rec);
    EXPECT_EQ(counters.state(), GetParam().state);
}

// Transmit errors weigh 8, so 12 reach the warning level at 96, 16 reach passive at 128 and 32
// reach bus-off at 256. A successful reception in the passive state sets the receive counter to
// 127 however far past 128 the errors went: 20 times 8, then one good frame, must not give 159.
INSTANTIATE_TEST_SUITE_P(Rules, FaultConfinement,
    testing::Values(ConfinementCase{"one_ack_error", {{Event::tx_ack_error, 1}}, 8, 0, ErrorState::active},
        ConfinementCase{"warning_at_96", {{Event::tx_ack_error, 12}}, 96, 0, ErrorState::warning},
        ConfinementCase{"just_below_passive", {{Event::tx_ack_error, 15}}, 120, 0, ErrorState::warning},
        ConfinementCase{"passive_at_128", {{Event::tx_ack_error, 16}}, 128, 0, ErrorState::passive},
        // A lone transmitter: an error-passive node's ACK error changes nothing.
        ConfinementCase{"lone_transmitter_freezes_at_128", {{Event::tx_ack_error, 1000}}, 128, 0, ErrorState::passive},
        ConfinementCase{"passive_ack_error_with_dominant_bit_counts",
            {{Event::tx_ack_error, 16}, {Event::tx_ack_error_dominant_seen, 2}}, 144, 0, ErrorState::passive},
        ConfinementCase{
            "success_counts_down", {{Event::tx_ack_error, 16}, {Event::tx_ok, 1}}, 127, 0, ErrorState::warning},
        ConfinementCase{"recovery_by_successful_frames", {{Event::tx_ack_error, 16}, {Event::tx_ok, 128}}, 0, 0,
            ErrorState::active},
        ConfinementCase{"success_at_zero_stays_zero", {{Event::tx_ok, 3}}, 0, 0, ErrorState::active},
        ConfinementCase{"bit_errors_go_past_passive", {{Event::tx_error, 20}}, 160, 0, ErrorState::passive},
        ConfinementCase{"bus_off_above_255", {{Event::tx_error, 32}}, 256, 0, ErrorState::bus_off},
        ConfinementCase{"bus_off_ignores_frames", {{Event::tx_error, 32}, {Event::tx_ok, 10}, {Event::rx_ok, 5}}, 256,
            0, ErrorState::bus_off},
        ConfinementCase{"receive_error_counts_one", {{Event::rx_error, 3}}, 0, 3, ErrorState::active},
        ConfinementCase{
            "dominant_after_flag_counts_eight", {{Event::rx_dominant_after_flag, 2}}, 0, 16, ErrorState::active},
        ConfinementCase{"receiver_passive_at_128", {{Event::rx_dominant_after_flag, 16}}, 0, 128, ErrorState::passive},
        ConfinementCase{"passive_receiver_back_to_127", {{Event::rx_dominant_after_flag, 20}, {Event::rx_ok, 1}}, 0,
            127, ErrorState::warning},
        ConfinementCase{"receive_ok_counts_down", {{Event::rx_error, 5}, {Event::rx_ok, 2}}, 0, 3, ErrorState::active}),
    [](const testing::TestParamInfo<ConfinementCase>& info) { return std::string(info.param.name); });

TEST(BusOffRecovery, Needs128SequencesOf11RecessiveBits) {
    ErrorCounters counters;
    // 32 errors are the fewest that work: 31 give 248, still not above 255.
    apply(counters, {Event::tx_error, 32});
    ASSERT_TRUE(counters.bus_off());

    EXPECT_FALSE(counters.recessive_run(10));  // shorter than one sequence
    EXPECT_EQ(counters.recovery_sequences(), 0);
    // Sequences are counted per call and leftover bits are not carried over: joined with the 10
    // bits before, these 1407 would make 1417, enough for 128 sequences, yet 127 are expected.
    EXPECT_FALSE(counters.recessive_run(127 * 11 + 10));
    EXPECT_EQ(counters.recovery_sequences(), 127);
    EXPECT_TRUE(counters.bus_off());

    // Completed sequences do add up across calls, so one more makes 128, and the call that ends
    // bus-off returns true.
    EXPECT_TRUE(counters.recessive_run(11));
    EXPECT_FALSE(counters.bus_off());
    EXPECT_EQ(counters.tec(), 0);
    EXPECT_EQ(counters.rec(), 0);
    EXPECT_EQ(counters.state(), ErrorState::active);
}

TEST(BusOffRecovery, OneLongRunIsEnough) {
    ErrorCounters counters;
    apply(counters, {Event::tx_error, 32});
    EXPECT_TRUE(counters.recessive_run(128 * 11));
    EXPECT_EQ(counters.state(), ErrorState::active);
}

// Five errors leave the node at 40, well short of bus-off, so even a run long enough for a full
// recovery must return false and leave the counter alone.
TEST(BusOffRecovery, RecessiveRunsDoNothingToANodeOnTheBus) {
    ErrorCounters counters;
    apply(counters, {Event::tx_error, 5});
    EXPECT_FALSE(counters.recessive_run(128 * 11));
    EXPECT_EQ(counters.tec(), 40);
}

}  // namespace
}  // namespace virtual_device
