/*
 * Checks the arithmetic that turns a traffic measurement into figures: where lost frames went, how
 * full the bus was and how fast frames came. The loss cases pass plain counts to losses, while the
 * log tests fill a LoggedBus, either entry by entry through add_to or from a file through
 * read_bus_log. The load, limit and channel tests all work with a frame of 127 bits, so a change
 * in can::frame_length_bits shows in each of them.
 */
#include "bench/measurement_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace measurement {
namespace {

struct LossCase {
    const char* name;
    long sent, on_bus, received;
    long queued_at_end, overrun;
    friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class Loss : public testing::TestWithParam<LossCase> {};

TEST_P(Loss, IsToldByItsCause) {
    const LossCase& c = GetParam();
    // Frames sent but not seen on the bus count as queued, those seen but not received as overrun.
    // The case "both" gives 300 - 290 = 10 and 290 - 280 = 10.
    const Losses lost = losses(c.sent, c.on_bus, c.received);
    EXPECT_EQ(lost.queued_at_end, c.queued_at_end);
    EXPECT_EQ(lost.overrun, c.overrun);
}

INSTANTIATE_TEST_SUITE_P(Cases, Loss,
    testing::Values(LossCase{"nothing_lost", 1000, 1000, 1000, 0, 0}, LossCase{"bus_too_slow", 250, 233, 233, 17, 0},
        LossCase{"receiver_overrun", 1000, 1000, 744, 0, 256}, LossCase{"both", 300, 290, 280, 10, 10}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// The traffic test's frame: id 0, 8 bytes; 127 bits with its stuff bits and intermission.
can::CanFrame program_frame() {
    can::CanFrame frame;
    frame.dlc = 8;
    frame.data[0] = 1;
    return frame;
}

TEST(BusFigures, LoadAndLimitFollowTheFrameLength) {
    const uint64_t bits = can::frame_length_bits(program_frame());
    ASSERT_EQ(bits, 127u);
    // 200 such frames a second at 50 kbit/s fill half the bus.
    EXPECT_NEAR(bus_load_percent(200 * bits, 50, 1.0), 50.8, 1e-9);
    // 1000 kbit/s is 1,000,000 bits a second, about 7874 frames of 127 bits.
    EXPECT_NEAR(bus_limit_frames_per_s(1000, program_frame()), 1e6 / 127, 1e-9);
    // With a bit rate of 0 the load has to be exactly 0, not the result of a division by zero.
    EXPECT_EQ(bus_load_percent(1000, 0, 1.0), 0);
}

TEST(BusFigures, FramesPerSecondFromFirstToLast) {
    // A rate needs two times that differ; with none, one, or two equal ones there is no span to
    // divide by.
    EXPECT_EQ(frames_per_s({}), std::nullopt);
    EXPECT_EQ(frames_per_s({5.0}), std::nullopt);
    EXPECT_EQ(frames_per_s({5.0, 5.0}), std::nullopt);
    // Six times enclose five intervals, so the rate is 5 / 0.05 s = 100, not 6 / 0.05 s = 120.
    EXPECT_NEAR(*frames_per_s({10.0, 10.01, 10.02, 10.03, 10.04, 10.05}), 100.0, 1e-9);
}

TEST(BusFigures, TheLogIsSortedByChannel) {
    LoggedBus bus;
    const auto a = can::parse_candump_line("(1700000000.000000) can0 000#0100000000000000");
    const auto b = can::parse_candump_line("(1700000000.010000) can1 000#0100000000000000");
    ASSERT_TRUE(a && b);
    add_to(bus, *a);
    add_to(bus, *b);
    EXPECT_EQ(bus.times_s[0].size(), 1u);
    EXPECT_EQ(bus.times_s[1].size(), 1u);
    EXPECT_EQ(bus.bits, 254u);
    EXPECT_NEAR(bus.last_s - bus.first_s, 0.01, 1e-6);
}

// Nothing in the log is dropped unsaid: another node's frames take bus time,
// a line that is no candump line is counted.
TEST(BusFigures, EveryLineOfTheLogIsCounted) {
    const std::string path = testing::TempDir() + "measurement_rows_bus.log";
    {
        // The inner scope closes the stream, which flushes the lines to disk before read_bus_log
        // opens the file.
        std::ofstream log(path);
        log << "(1700000000.000000) can0 077#0001020304050607\n"
               "(1700000000.000400) can2 078#0102030405060708\n"
               "(1700000000.001000) can1 000#0100000000000000\n"
               "a line cut sho\n";
    }
    const LoggedBus bus = read_bus_log(path);
    std::remove(path.c_str());
    EXPECT_EQ(bus.times_s[0].size(), 1u);
    EXPECT_EQ(bus.times_s[1].size(), 1u);
    EXPECT_EQ(bus.other_nodes, 1);
    EXPECT_EQ(bus.unread_lines, 1);
    uint64_t bits = 0;
    for (const char* line : {"(0000000000.000000) can0 077#0001020304050607",
             "(0000000000.000000) can2 078#0102030405060708", "(0000000000.000000) can1 000#0100000000000000"}) {
        bits += can::frame_length_bits(can::parse_candump_line(line)->frame);
    }
    EXPECT_EQ(bus.bits, bits);
    EXPECT_NEAR(bus.last_s - bus.first_s, 0.001, 1e-6);
}

}  // namespace
}  // namespace measurement
