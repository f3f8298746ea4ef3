#include "virtual_device/library_logs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vcan {
namespace {

TEST(CandumpLine, WritesTheCompactLogFormat) {
    CanFrame frame;
    frame.dlc = 8;
    frame.data[0] = 1;
    EXPECT_EQ(candump_line(1700000000123456ull, 0, frame), "(1700000000.123456) can0 000#0100000000000000");

    CanFrame extended;
    extended.id = 0x1ABCDEF;
    extended.extended = true;
    extended.dlc = 2;
    extended.data[0] = 0xA5;
    extended.data[1] = 0x0F;
    EXPECT_EQ(candump_line(5, 1, extended), "(0000000000.000005) can1 01ABCDEF#A50F");

    CanFrame remote;
    remote.id = 0x7FF;
    remote.remote = true;
    remote.dlc = 4;
    EXPECT_EQ(candump_line(0, 1, remote), "(0000000000.000000) can1 7FF#R");

    CanFrame empty;
    empty.id = 0x12;
    EXPECT_EQ(candump_line(0, 0, empty), "(0000000000.000000) can0 012#");
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CallTrace, SumsUpEmptyPollsIntoOneLineBeforeTheNextCall) {
    const std::string path = testing::TempDir() + "call_trace_test_" + std::to_string(getpid()) + ".txt";
    CallTrace trace;
    ASSERT_TRUE(trace.open(path));
    trace.empty_poll(1000, 1, 0);
    trace.empty_poll(2000, 1, 0);
    trace.empty_poll(3000, 1, 0);
    trace.empty_poll(3500, 1, 1);
    trace.call(4000, 2, "PELAX_Transmit(1,0,0,1) = 0 result=1");
    trace.flush();
    const std::string text = read_file(path);
    std::remove(path.c_str());

    const size_t polls0 = text.find("PELAX_GetReceiveCount(1,0,0) = 0 count=0 (x3)");
    const size_t polls1 = text.find("PELAX_GetReceiveCount(1,0,1) = 0 count=0 (x1)");
    const size_t transmit = text.find("t2 PELAX_Transmit(1,0,0,1) = 0 result=1");
    ASSERT_NE(polls0, std::string::npos) << text;
    ASSERT_NE(polls1, std::string::npos) << text;
    ASSERT_NE(transmit, std::string::npos) << text;
    EXPECT_LT(polls0, transmit);
    EXPECT_LT(polls1, transmit);
}

TEST(FileLog, ReportsAPathItCannotOpen) {
    FileLog log;
    EXPECT_FALSE(log.open("/nonexistent-directory/bus.log"));
    EXPECT_FALSE(log.is_open());
    log.write_line("nothing happens");  // and nothing crashes
}

}  // namespace
}  // namespace vcan
