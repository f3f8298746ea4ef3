#include "socketcan_device/channel_errors.h"

#include <gtest/gtest.h>
#include <linux/can/error.h>
#include <linux/can/netlink.h>

#include <cstring>
#include <string>
#include <vector>

namespace socketcan_device {
namespace {

// Builds an error frame from its class bits and (index, value) pairs for the data bytes, the rest
// being zero. An index must be below 8, as it is not checked.
can_frame error_frame(canid_t classes, std::vector<std::pair<int, uint8_t>> bytes = {}) {
    can_frame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.can_id = CAN_ERR_FLAG | classes;
    frame.len = CAN_ERR_DLC;
    for (const auto& [index, value] : bytes) frame.data[index] = value;
    return frame;
}

// The order matters, since the stories fill this by position: {2, 1, 128, 3, 0} is error-passive,
// last error 1, 128 transmit and 3 receive errors, no bus-off.
struct Expected {
    uint8_t state;
    uint8_t last_error;
    uint8_t send_error;
    uint8_t receive_error;
    uint16_t bus_off_count;
};

struct Story {
    const char* name;
    std::vector<can_frame> frames;
    Expected expected;
    // Makes GoogleTest print a failing story by name instead of dumping its bytes.
    friend void PrintTo(const Story& c, std::ostream* os) { *os << c.name; }
};

class ErrorFrames : public testing::TestWithParam<Story> {};

// Interfaces without a controller give no kernel reading: the record is
// what the error frames told.
TEST_P(ErrorFrames, GiveTheRecordWithoutAKernelReading) {
    ChannelErrors errors;
    for (const can_frame& frame : GetParam().frames) errors.on_error_frame(frame);
    // An empty reading makes read() fall back on the frames for state and counters.
    const ErrorInfo info = errors.read(KernelErrorReading{});
    const Expected& e = GetParam().expected;
    EXPECT_EQ(info.error_state, e.state);
    EXPECT_EQ(info.last_error, e.last_error);
    EXPECT_EQ(info.send_error, e.send_error);
    EXPECT_EQ(info.receive_error, e.receive_error);
    EXPECT_EQ(info.bus_off_count, e.bus_off_count);
    // No story has an overflow frame or socket drops, so this must stay zero throughout.
    EXPECT_EQ(info.overrun_count, 0);
}

// In an error frame, data[1] holds the controller status, data[6] the transmit and data[7] the
// receive counter; CAN_ERR_CNT marks the two counters as valid. 96 is the usual warning limit, 128
// the error-passive one.
const can_frame kTxWarning = error_frame(CAN_ERR_CRTL | CAN_ERR_CNT, {{1, CAN_ERR_CRTL_TX_WARNING}, {6, 96}, {7, 0}});
const can_frame kTxPassive = error_frame(CAN_ERR_CRTL | CAN_ERR_CNT, {{1, CAN_ERR_CRTL_TX_PASSIVE}, {6, 128}, {7, 3}});
const can_frame kBackToActive = error_frame(CAN_ERR_CRTL | CAN_ERR_CNT, {{1, CAN_ERR_CRTL_ACTIVE}, {6, 90}, {7, 1}});
const can_frame kBusOff = error_frame(CAN_ERR_BUSOFF);
const can_frame kRestarted = error_frame(CAN_ERR_RESTARTED);
const can_frame kNoAck = error_frame(CAN_ERR_ACK);
// The location in data[3] outranks the type in data[2] here: a bit error in the ACK slot counts as
// a missing acknowledgement (1), while kBit0, in the data field, stays a bit error (2).
const can_frame kAckSlot = error_frame(CAN_ERR_PROT, {{2, CAN_ERR_PROT_BIT1}, {3, CAN_ERR_PROT_LOC_ACK}});
const can_frame kBit0 = error_frame(CAN_ERR_PROT, {{2, CAN_ERR_PROT_BIT0}, {3, CAN_ERR_PROT_LOC_DATA}});
const can_frame kStuff = error_frame(CAN_ERR_PROT, {{2, CAN_ERR_PROT_STUFF}, {3, CAN_ERR_PROT_LOC_ID04_00}});
const can_frame kForm = error_frame(CAN_ERR_PROT, {{2, CAN_ERR_PROT_FORM}, {3, CAN_ERR_PROT_LOC_EOF}});
// Has the same type as kForm, but its place at the CRC delimiter makes it a CRC error (5) instead
// of a form error (4).
const can_frame kCrc = error_frame(CAN_ERR_PROT, {{2, CAN_ERR_PROT_FORM}, {3, CAN_ERR_PROT_LOC_CRC_DEL}});
// Unlike kBackToActive, which brings new counters (90 and 1), this one has none, so the earlier
// ones must drop to zero.
const can_frame kActiveWithoutCounts = error_frame(CAN_ERR_CRTL, {{1, CAN_ERR_CRTL_ACTIVE}});
// What a peer on a vxcan pair can send (cansend vxcan1 20000200#0000000000008000).
const can_frame kCountsOnly = error_frame(CAN_ERR_CNT, {{6, 128}, {7, 0}});
// Counters in data[6..7] without CAN_ERR_CNT are not known to be counters.
const can_frame kUncountedPassive = error_frame(CAN_ERR_CRTL, {{1, CAN_ERR_CRTL_RX_PASSIVE}, {6, 77}, {7, 200}});

// In "bus_off", kTxPassive sets the counters to 128 and 3; kBusOff carries none, so they stay
// while the state becomes 3 and the bus-off count 1. A restart then returns state and counters to
// zero but keeps the bus-off count, which is why a second bus-off gives 2. Counters alone never
// move the state: kCountsOnly reports 128 and leaves it at 0.
INSTANTIATE_TEST_SUITE_P(Stories, ErrorFrames,
    testing::Values(Story{"none", {}, {0, 0, 0, 0, 0}}, Story{"warning", {kTxWarning}, {1, 0, 96, 0, 0}},
        Story{"unacknowledged_to_passive", {kNoAck, kTxWarning, kTxPassive}, {2, 1, 128, 3, 0}},
        Story{"passive_and_back", {kTxWarning, kTxPassive, kBackToActive}, {0, 0, 90, 1, 0}},
        Story{"bus_off", {kTxPassive, kBusOff}, {3, 0, 128, 3, 1}},
        Story{"bus_off_restart_bus_off", {kBusOff, kRestarted, kBusOff}, {3, 0, 0, 0, 2}},
        Story{"restart_clears_counters", {kTxPassive, kBusOff, kRestarted}, {0, 0, 0, 0, 1}},
        Story{"ack_slot_is_ack_error", {kAckSlot}, {0, 1, 0, 0, 0}}, Story{"bit_error", {kBit0}, {0, 2, 0, 0, 0}},
        Story{"stuff_error", {kStuff}, {0, 3, 0, 0, 0}}, Story{"form_error", {kForm}, {0, 4, 0, 0, 0}},
        Story{"crc_delimiter_is_crc_error", {kCrc}, {0, 5, 0, 0, 0}},
        Story{"last_error_is_the_latest", {kCrc, kStuff}, {0, 3, 0, 0, 0}},
        Story{"counters_only_with_their_flag", {kUncountedPassive}, {2, 0, 0, 0, 0}},
        Story{"back_to_active_clears_the_counters", {kTxPassive, kActiveWithoutCounts}, {0, 0, 0, 0, 0}},
        // Nothing on such an interface tells that the counters fell: the reading holds
        // until a newer error frame.
        Story{"a_counter_frame_holds", {kCountsOnly}, {0, 0, 128, 0, 0}},
        Story{"a_newer_counter_frame_replaces_it", {kCountsOnly, error_frame(CAN_ERR_CNT, {{6, 8}, {7, 0}})},
            {0, 0, 8, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KernelReading, StateAndCountersWinOverTheErrorFrames) {
    ChannelErrors errors;
    errors.on_error_frame(kTxPassive);
    errors.on_error_frame(kNoAck);
    // The reading lists state, transmit counter and receive counter, and replaces the 2, 128 and 3
    // that kTxPassive left.
    const ErrorInfo info = errors.read(KernelErrorReading{CAN_STATE_ERROR_WARNING, 100, 7});
    EXPECT_EQ(info.error_state, 1);
    EXPECT_EQ(info.send_error, 100);
    EXPECT_EQ(info.receive_error, 7);
    EXPECT_EQ(info.last_error, 1);  // only the frames tell the last error
}

TEST(KernelReading, StateWithoutCountersKeepsTheFrameCounters) {
    ChannelErrors errors;
    errors.on_error_frame(kTxPassive);
    // Each missing part falls back by itself: the state comes from the kernel, the counters from
    // the frame.
    const ErrorInfo info = errors.read(KernelErrorReading{CAN_STATE_BUS_OFF, std::nullopt, std::nullopt});
    EXPECT_EQ(info.error_state, 3);
    EXPECT_EQ(info.send_error, 128);
    EXPECT_EQ(info.receive_error, 3);
}

// A controller whose kernel gives its state but not its counters: the
// counters the frames told hold until the state goes back to error-active.
TEST(KernelReading, StateBackToActiveClearsTheFrameCounters) {
    ChannelErrors errors;
    errors.on_error_frame(kTxPassive);
    const KernelErrorReading passive{CAN_STATE_ERROR_PASSIVE, std::nullopt, std::nullopt};
    const KernelErrorReading active{CAN_STATE_ERROR_ACTIVE, std::nullopt, std::nullopt};
    errors.on_kernel_reading(passive);
    EXPECT_EQ(errors.read(passive).send_error, 128);
    errors.on_kernel_reading(passive);
    EXPECT_EQ(errors.read(passive).send_error, 128) << "no change, no reset";
    // The change from passive to active is what clears the 128 and 3; the repeated passive reading
    // above was no change.
    errors.on_kernel_reading(active);
    const ErrorInfo info = errors.read(active);
    EXPECT_EQ(info.error_state, 0);
    EXPECT_EQ(info.send_error, 0);
    EXPECT_EQ(info.receive_error, 0);
}

TEST(KernelReading, ActiveFromTheStartIsNoChange) {
    ChannelErrors errors;
    errors.on_error_frame(kCountsOnly);
    const KernelErrorReading active{CAN_STATE_ERROR_ACTIVE, std::nullopt, std::nullopt};
    // No other state came before, so there is no return to active, and the 128 told by the frame
    // must survive both readings.
    errors.on_kernel_reading(active);
    errors.on_kernel_reading(active);
    EXPECT_EQ(errors.read(active).send_error, 128);
}

TEST(KernelReading, CountersAboveTheRecordRangeSaturate) {
    // A bus-off controller may report a transmit counter above 255.
    const ErrorInfo info = ChannelErrors{}.read(KernelErrorReading{CAN_STATE_BUS_OFF, 256, 300});
    EXPECT_EQ(info.send_error, 255);
    EXPECT_EQ(info.receive_error, 255);
}

TEST(KernelReading, EveryKernelStateHasARecordState) {
    EXPECT_EQ(error_state_of(CAN_STATE_ERROR_ACTIVE), 0);
    EXPECT_EQ(error_state_of(CAN_STATE_ERROR_WARNING), 1);
    EXPECT_EQ(error_state_of(CAN_STATE_ERROR_PASSIVE), 2);
    EXPECT_EQ(error_state_of(CAN_STATE_BUS_OFF), 3);
    // Stopped and sleeping share the value of bus-off, so 3 in the record does not by itself prove
    // a bus-off.
    EXPECT_EQ(error_state_of(CAN_STATE_STOPPED), 3);
    EXPECT_EQ(error_state_of(CAN_STATE_SLEEPING), 3);
}

TEST(Overruns, CountControllerOverflowsAndSocketDrops) {
    ChannelErrors errors;
    errors.on_error_frame(error_frame(CAN_ERR_CRTL, {{1, CAN_ERR_CRTL_RX_OVERFLOW}}));
    errors.on_error_frame(error_frame(CAN_ERR_CRTL, {{1, CAN_ERR_CRTL_RX_OVERFLOW}}));
    errors.on_socket_drops(5);
    errors.on_socket_drops(7);  // a running total, not an increment
    const ErrorInfo info = errors.read(KernelErrorReading{});
    // Two overflow frames plus the latest drop total, 7, make 9; adding both totals would give 14.
    EXPECT_EQ(info.overrun_count, 9);
    EXPECT_EQ(info.error_state, 0);  // an overflow alone changes no state
}

TEST(Overruns, SaturateAtTheFieldWidthWithoutWrapping) {
    ChannelErrors errors;
    errors.on_error_frame(error_frame(CAN_ERR_CRTL, {{1, CAN_ERR_CRTL_RX_OVERFLOW}}));
    // One overflow plus this total wraps to 0 in 32-bit arithmetic, so the sum itself must not
    // overflow before it is limited to 0xffff.
    errors.on_socket_drops(0xffffffffu);
    EXPECT_EQ(errors.read(KernelErrorReading{}).overrun_count, 0xffff);
}

// News is what may have moved the controller's state or counters: every
// error frame, of any class, every rise of the socket's drop count (the
// frame dropped may have been an error frame) and every failure of the
// socket; a drop count read again unchanged and the kernel's own readings
// are not.
TEST(News, CountsErrorFramesDropsAndSocketFailures) {
    ChannelErrors errors;
    EXPECT_EQ(errors.news(), 0u);
    errors.on_error_frame(error_frame(CAN_ERR_PROT, {{2, CAN_ERR_PROT_BIT}}));
    errors.on_error_frame(error_frame(CAN_ERR_CRTL, {{1, CAN_ERR_CRTL_TX_WARNING}}));
    EXPECT_EQ(errors.news(), 2u);
    errors.on_socket_drops(0);
    errors.on_kernel_reading(KernelErrorReading{CAN_STATE_ERROR_WARNING, 96, 0});
    EXPECT_EQ(errors.news(), 2u);
    errors.on_socket_drops(3);
    EXPECT_EQ(errors.news(), 3u);
    errors.on_socket_drops(3);
    EXPECT_EQ(errors.news(), 3u);
    errors.on_socket_failure();
    EXPECT_EQ(errors.news(), 4u);
}

}  // namespace
}  // namespace socketcan_device
