/*
 * Checks the text forms of bus traffic and of library calls. The first tests turn CanFrame values
 * into candump lines with candump_line and back with parse_candump_line, so writer and parser are
 * held to one format. The last one drives a CallTrace through a real file: open, then events, then
 * close, and after that the text is read back and searched.
 */
#include "virtual_device/library_logs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/captured_file.h"

namespace virtual_device {
namespace {

TEST(CandumpLine, WritesTheCompactLogFormat) {
    CanFrame frame;
    frame.dlc = 8;
    frame.data[0] = 1;
    // The time is in microseconds: 1700000000123456 splits into 1700000000 seconds and the six
    // digits 123456. The identifier was never set and prints as 000, and bytes past data[0] print
    // as 00 because dlc is 8.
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
    EXPECT_EQ(candump_line(0, 1, remote), "(0000000000.000000) can1 7FF#R4");
    // A remote frame with dlc 0 ends in a bare R with no digit, so the parser has to take R alone
    // as length 0.
    remote.dlc = 0;
    EXPECT_EQ(candump_line(0, 1, remote), "(0000000000.000000) can1 7FF#R");
    remote.dlc = 8;
    remote.extended = true;
    remote.id = 0x1FFFFFFF;
    EXPECT_EQ(candump_line(0, 0, remote), "(0000000000.000000) can0 1FFFFFFF#R8");

    CanFrame empty;
    empty.id = 0x12;
    EXPECT_EQ(candump_line(0, 0, empty), "(0000000000.000000) can0 012#");
}

// Every frame the bus log can hold comes back from its line as it went in.
TEST(CandumpLine, ReadsBackEveryFrameItWrites) {
    std::vector<CanFrame> frames;
    for (int dlc = 0; dlc <= 8; ++dlc) {
        for (const bool extended : {false, true}) {
            for (const bool remote : {false, true}) {
                CanFrame frame;
                // The shift belongs to the extended case alone and gives 0x3579BDE, which fits in
                // 29 bits; 0x7A5 fits in the 11 bits of a standard identifier.
                frame.id = extended ? 0x1ABCDEF0u >> 3 : 0x7A5u;
                frame.extended = extended;
                frame.remote = remote;
                frame.dlc = static_cast<uint8_t>(dlc);
                // Bytes run 0x0F, 0x20, 0x31 and so on, up to 0x86 for i = 7, so a swapped or lost
                // byte shows. Remote frames keep their default data, since their line has no place
                // for it.
                for (int i = 0; !remote && i < dlc; ++i) frame.data[i] = static_cast<uint8_t>(0x11 * i + 0x0F);
                frames.push_back(frame);
            }
        }
    }
    for (const CanFrame& frame : frames) {
        for (const int channel : {0, 1}) {
            const std::string line = candump_line(1700000000123456ull + frame.dlc, channel, frame);
            const auto entry = parse_candump_line(line);
            ASSERT_TRUE(entry.has_value()) << line;
            EXPECT_EQ(entry->wall_time_us, 1700000000123456ull + frame.dlc) << line;
            EXPECT_EQ(entry->channel, channel) << line;
            EXPECT_EQ(entry->frame.id, frame.id) << line;
            EXPECT_EQ(entry->frame.extended, frame.extended) << line;
            EXPECT_EQ(entry->frame.remote, frame.remote) << line;
            EXPECT_EQ(entry->frame.dlc, frame.dlc) << line;
            // Compares the whole array, not just dlc bytes, so the parser must also leave the
            // bytes after dlc as a default CanFrame has them.
            EXPECT_EQ(std::memcmp(entry->frame.data, frame.data, sizeof frame.data), 0) << line;
        }
    }
}

TEST(CandumpLine, RefusesWhatIsNoLineOfTheLog) {
    // Each entry breaks the format in its own way, such as five fraction digits, nine digits of
    // seconds, channel 2, the identifier 800 (one past 7FF), half a byte, nine data bytes or the
    // remote length 9.
    for (const char* line : {"", "(1700000000.123456)", "(1700000000.12345) can0 000#", "(170000000.123456) can0 000#",
                             "(1700000000.123456) can2 000#", "(1700000000.123456) can0 0000#",
                             "(1700000000.123456) can0 800#", "(1700000000.123456) can0 000#0",
                             "(1700000000.123456) can0 000#001122334455667788", "(1700000000.123456) can0 000#R9",
                             "(1700000000.123456) can0 000#GG", "1700000000.123456 can0 000#00"}) {
        EXPECT_FALSE(parse_candump_line(line).has_value()) << line;
    }
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// search in the caller.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CallTrace, SumsUpEmptyPollsIntoOneLineBeforeTheNextCall) {
    const std::string path = testing::TempDir() + "call_trace_test_" + std::to_string(getpid()) + ".txt";
    CallTrace trace;
    ASSERT_EQ(trace.open(path), "");
    // Three polls on channel 0 and one on channel 1 are counted apart, hence x3 and x1 below. The
    // call that follows makes both sums come out first.
    trace.empty_poll(1000, 1, 0);
    trace.empty_poll(2000, 1, 0);
    trace.empty_poll(3000, 1, 0);
    trace.empty_poll(3500, 1, 1);
    trace.call(4000, 2, "PELAX_Transmit(1,0,0,1) = 0 result=1");
    trace.close();
    const std::string text = read_file(path);
    std::remove(path.c_str());

    const size_t polls0 = text.find("PELAX_GetReceiveCount(1,0,0) = 0 count=0 (x3)");
    const size_t polls1 = text.find("PELAX_GetReceiveCount(1,0,1) = 0 count=0 (x1)");
    const size_t transmit = text.find("t2 PELAX_Transmit(1,0,0,1) = 0 result=1");
    ASSERT_NE(polls0, std::string::npos) << text;
    ASSERT_NE(polls1, std::string::npos) << text;
    ASSERT_NE(transmit, std::string::npos) << text;
    // Both sums must stand before the call; their order between themselves is left open.
    EXPECT_LT(polls0, transmit);
    EXPECT_LT(polls1, transmit);
}

}  // namespace
}  // namespace virtual_device
