// The program on the virtual bus: what arrives, what the error counters do,
// and what injected faults print.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "e2e/traffic_program.h"

namespace {

// Rates at which one frame per channel and pass fits on the bus without the
// two channels' frames meeting at the start of a frame.
class SameRateOnBothChannels : public testing::TestWithParam<const char*> {};

TEST_P(SameRateOnBothChannels, EveryFrameSentIsReceivedByTheOtherChannel) {
    TrafficProgram program;
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts(GetParam(), GetParam()));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();

    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.send3 >= 30 && c.send4 >= 30; }))
        << pty.output();
    // While sending, the bus delivers: receive counts rise too.
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.recv1 >= 20 && c.recv2 >= 20; }))
        << pty.output();
    pty.type("\r");
    ASSERT_TRUE(pty.expect("Stopped...\n", kStep)) << pty.output();

    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.recv1 == c.send4 && c.recv2 == c.send3; }))
        << pty.output();
    const auto errors = last_send_errors(pty.output());
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(errors->first, 0);
    EXPECT_EQ(errors->second, 0);
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
}

INSTANTIATE_TEST_SUITE_P(Rates, SameRateOnBothChannels, testing::Values("50", "125", "1000"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string("kbit_") + info.param; });

// Where no frame is ever acknowledged, the send-error counts climb to the
// error-passive level and the program switches sending off by itself.
struct NoAcknowledgeCase {
    const char* name;
    const char* can0_rate;
    const char* can1_rate;
    const char* faults;  // PELAX_FAULTS, or nullptr
    friend void PrintTo(const NoAcknowledgeCase& c, std::ostream* os) { *os << c.name; }
};

class NobodyAcknowledges : public testing::TestWithParam<NoAcknowledgeCase> {};

TEST_P(NobodyAcknowledges, SendingStopsByItselfAtTheErrorPassiveLevel) {
    const NoAcknowledgeCase& c = GetParam();
    std::map<std::string, std::string> env;
    if (c.faults != nullptr) env["PELAX_FAULTS"] = c.faults;
    TrafficProgram program(env);
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts(c.can0_rate, c.can1_rate));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();

    ASSERT_NO_FATAL_FAILURE(program.expect_send_stop_after("send error can0--128 can1--128\n"));

    const Counters c_now = program.counters();
    EXPECT_EQ(c_now.recv1, 0);
    EXPECT_EQ(c_now.recv2, 0);
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
}

INSTANTIATE_TEST_SUITE_P(Cases, NobodyAcknowledges,
    testing::Values(NoAcknowledgeCase{"mismatched_500_250", "500", "250", nullptr},
        NoAcknowledgeCase{"cable_unplugged", "1000", "1000", "unplugged"}),
    [](const testing::TestParamInfo<NoAcknowledgeCase>& info) { return std::string(info.param.name); });

// Bring-up failures print their lines where they belong; the test still runs,
// and sending is switched off by the program exactly where a channel sends
// with nobody to acknowledge it.
enum class Sending { stops_by_itself, goes_on };

struct BringUpCase {
    const char* name;
    const char* faults;  // PELAX_FAULTS, or nullptr
    const char* can0_rate;
    const char* can1_rate;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
    Sending sending;
    friend void PrintTo(const BringUpCase& c, std::ostream* os) { *os << c.name; }
};

class BringUpFailure : public testing::TestWithParam<BringUpCase> {};

TEST_P(BringUpFailure, PrintsTheErrorLinesAndTheTestStillRuns) {
    const BringUpCase& c = GetParam();
    std::map<std::string, std::string> env;
    if (c.faults != nullptr) env["PELAX_FAULTS"] = c.faults;
    TrafficProgram program(env);
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts(c.can0_rate, c.can1_rate));
    for (const std::string& line : c.in_order) {
        ASSERT_TRUE(pty.expect(line, kStep)) << "missing in order: " << line << "\n" << pty.output();
    }
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    for (const std::string& line : c.absent) {
        EXPECT_EQ(pty.output().find(line), std::string::npos) << "unexpected: " << line;
    }

    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();
    if (c.sending == Sending::stops_by_itself) {
        ASSERT_TRUE(pty.expect_any({"send error can0--128 ", " can1--128\n"}, kStep)) << pty.output();
    }
    ASSERT_TRUE(program.wait_for_blocks(20)) << pty.output();
    EXPECT_EQ(program.press_enter(), c.sending == Sending::stops_by_itself ? "Started...\n" : "Stopped...\n")
        << pty.output();
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
}

// The device that did not open makes every later call fail with 6, the
// channel that was not initialised every start with 7.
const char kChannel0NoDevice[] =
    "init device0 can0 is error ret:6\nstart device0 can0 is error ret:6\ndevice0 can0 SamplePoint:75.0%\n"
    "start 1 can0 is error ret:6\n";
const char kChannel1NoDevice[] =
    "init device0 can1 is error ret:6\nstart device0 can1 is error ret:6\nstart device0 can1 is error ret:6\n"
    "device0 can1 SamplePoint:75.0%\n";
const char kZeroBoard[] =
    "hw_Version:0x0\nfw_Version:0x0\ncan_Num:0x0\nstr_Serial_Num:\nstr_hw_Type:\ndr_Version:0x0\n"
    "in_Version:0x0\nirq_Num:0x0\n";

INSTANTIATE_TEST_SUITE_P(Faults, BringUpFailure,
    testing::Values(BringUpCase{"device_open_fails", "OpenDevice=3", "1000", "1000",
                        {"open CAN device 0 is error ret:3\nread info is error ret:6\n", kZeroBoard, kChannel0NoDevice,
                            kChannel1NoDevice},
                        {"start device0 can0 is ok", "start device0 can1 is ok"}, Sending::goes_on},
        BringUpCase{"board_read_fails", "ReadBoardInfo=4", "1000", "1000",
            {"read info is error ret:4\n", kZeroBoard, kChannel0Ok, kChannel1Ok}, {"open CAN device 0 is error"},
            Sending::goes_on},
        BringUpCase{"channel0_init_fails", "InitCAN:0=9", "1000", "1000",
            {"init device0 can0 is error ret:9\nstart device0 can0 is error ret:7\n"
             "device0 can0 SamplePoint:75.0%\nstart 1 can0 is error ret:7\n",
                kChannel1Ok},
            {"start device0 can0 is ok"}, Sending::stops_by_itself},
        BringUpCase{"channel0_open_fails", "OpenCAN:0=5", "1000", "1000",
            {"start device0 can0 is error ret:5\ndevice0 can0 SamplePoint:75.0%\n"
             "start 1 can0 is error ret:5\n",
                kChannel1Ok},
            {"start device0 can0 is ok"}, Sending::stops_by_itself},
        BringUpCase{"channel1_init_fails", "InitCAN:1=9", "1000", "1000",
            {kChannel0Ok,
                "init device0 can1 is error ret:9\nstart device0 can1 is error ret:7\n"
                "start device0 can1 is error ret:7\ndevice0 can1 SamplePoint:75.0%\n"},
            {"start device0 can1 is ok"}, Sending::stops_by_itself},
        BringUpCase{"channel1_open_fails", "OpenCAN:1=5", "1000", "1000",
            {kChannel0Ok,
                "start device0 can1 is error ret:5\nstart device0 can1 is error ret:5\n"
                "device0 can1 SamplePoint:75.0%\n"},
            {"start device0 can1 is ok"}, Sending::stops_by_itself},
        // 0 kbit/s is no bit rate: the library refuses the timing, then the start.
        BringUpCase{"channel1_rate_zero", nullptr, "1000", "0",
            {kChannel0Ok,
                "init device0 can1 is error ret:9\nstart device0 can1 is error ret:7\n"
                "start device0 can1 is error ret:7\ndevice0 can1 SamplePoint:87.5%\n"},
            {"start device0 can1 is ok"}, Sending::stops_by_itself},
        // A setting the library cannot apply: the device does not open.
        BringUpCase{"setting_refused", "bogus:1", "1000", "1000",
            {"open CAN device 0 is error ret:17\nread info is error ret:6\n", kZeroBoard, kChannel0NoDevice,
                kChannel1NoDevice},
            {"start device0 can0 is ok", "start device0 can1 is ok"}, Sending::goes_on},
        BringUpCase{"all_six_fail", "OpenDevice=3,ReadBoardInfo=4,InitCAN=9,OpenCAN=5", "1000", "1000",
            {"open CAN device 0 is error ret:3\nread info is error ret:6\n", kZeroBoard, kChannel0NoDevice,
                kChannel1NoDevice},
            {"start device0 can0 is ok", "start device0 can1 is ok"}, Sending::goes_on}),
    [](const testing::TestParamInfo<BringUpCase>& info) { return std::string(info.param.name); });

// The send-error readings the console printed in text, in order.
std::vector<std::pair<long, long>> send_error_readings(const std::string& text) {
    std::vector<std::pair<long, long>> readings;
    for (size_t at = text.find("send error can0--"); at != std::string::npos;
         at = text.find("send error can0--", at + 1)) {
        long can0 = 0, can1 = 0;
        if (std::sscanf(text.c_str() + at, "send error can0--%ld can1--%ld\n", &can0, &can1) == 2) {
            readings.emplace_back(can0, can1);
        }
    }
    return readings;
}

// A channel whose every frame meets a bit error goes bus-off (its count shows
// 255), recovers and goes bus-off again, so its readings keep changing. The
// program stops sending exactly when two readings in a row met its rule: a
// count of 128 or more before, and an unchanged count on either channel.
TEST(BusOff, ChannelDrivenToBusOffIsShownAndTheRuleActsOnTheReadingsShown) {
    TrafficProgram program(std::map<std::string, std::string>{{"PELAX_FAULTS", "bit-errors:1"}});
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(pty.expect(kChannel1Ok, kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    const size_t before_start = pty.mark();
    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();
    ASSERT_TRUE(pty.expect(" can1--255\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_blocks(3)) << pty.output();
    const std::string toggle = program.press_enter();
    ASSERT_FALSE(toggle.empty()) << pty.output();

    // The console reads the key after the status block and before the
    // cycle's readings: every reading before the confirmation was judged.
    const std::string screen = pty.output();
    const size_t confirmation = screen.rfind(toggle);
    const std::vector<std::pair<long, long>> readings =
        send_error_readings(screen.substr(before_start, confirmation - before_start));
    ASSERT_GE(readings.size(), 2u);
    bool rule_met = false;
    for (size_t i = 1; i < readings.size(); ++i) {
        const auto [p0, p1] = readings[i - 1];
        const auto [c0, c1] = readings[i];
        rule_met = rule_met || ((p0 >= 128 || p1 >= 128) && (p0 == c0 || p1 == c1));
    }
    EXPECT_EQ(toggle, rule_met ? "Started...\n" : "Stopped...\n") << screen.substr(before_start);
    EXPECT_EQ(program.counters().recv1, 0);  // channel 1 never got a frame out
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
}

// The bus log is a candump log that can-utils reads.
TEST(BusLog, IsReadByCanUtils) {
    if (std::system("command -v log2asc > /dev/null 2>&1") != 0) GTEST_SKIP() << "log2asc (can-utils) not installed";
    const std::string stem = testing::TempDir() + "bus_log_test_" + std::to_string(getpid());
    const std::string log = stem + ".log";
    const std::string asc = stem + ".asc";
    std::remove(log.c_str());
    {
        TrafficProgram program(std::map<std::string, std::string>{{"PELAX_BUS_LOG", log}});
        pty::Session& pty = program.pty();
        ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
        ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
        pty.type("\r");
        ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.recv1 >= 10 && c.recv2 >= 10; }))
            << pty.output();
        ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    }
    const std::string command = "log2asc -I '" + log + "' -O '" + asc + "' can0 can1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream file(asc);
    std::stringstream text;
    text << file.rdbuf();
    const std::string converted = text.str();
    // Both channels' frames, identifier 0, 8 data bytes: "1  0  Rx   d 8 01 00 ..." in ASC.
    EXPECT_NE(converted.find("d 8 01 00 00 00 00 00 00 00"), std::string::npos) << converted;
    EXPECT_GE(count_of(converted, "Rx   d 8"), 20u) << converted;
}

}  // namespace
