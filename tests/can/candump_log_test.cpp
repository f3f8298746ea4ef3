/*
 * Pins the text form of a logged CAN frame in both directions. Fixed strings hold candump_line to
 * its exact output, so an error that the writer and the reader share cannot hide in the round
 * trip. The round trip then sends generated frames through candump_line and parse_candump_line and
 * compares every field, and a list of near misses shows how strict the parser is.
 */
#include "can/candump_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace can {
namespace {

TEST(CandumpLine, WritesTheCompactLogFormat) {
    CanFrame frame;
    frame.dlc = 8;
    frame.data[0] = 1;
    EXPECT_EQ(candump_line(1700000000123456ull, 0, frame), "(1700000000.123456) can0 000#0100000000000000");

    // An extended identifier takes eight hex digits, a base one three. The width matters to a
    // reader, as a small extended identifier is otherwise indistinguishable from a base one.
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
    // A remote frame with DLC 0 ends in a bare R, without the digit 0.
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

// Every frame the bus log can hold comes back from its line as it went in,
// on every channel number the writer is given: the two channels, the virtual
// bus's third node (2), and numbers of more digits.
TEST(CandumpLine, ReadsBackEveryFrameItWrites) {
    std::vector<CanFrame> frames;
    for (int dlc = 0; dlc <= 8; ++dlc) {
        for (const bool extended : {false, true}) {
            for (const bool remote : {false, true}) {
                CanFrame frame;
                // The shift gives 0x3579BDE, which fits 29 bits but not 11, so it is valid only as
                // an extended identifier.
                frame.id = extended ? 0x1ABCDEF0u >> 3 : 0x7A5u;
                frame.extended = extended;
                frame.remote = remote;
                frame.dlc = static_cast<uint8_t>(dlc);
                // Remote frames keep zero data because their line has no place for it. The memcmp
                // below covers the whole data array, so a byte set here for a remote frame, or
                // past the DLC, could not come back and would fail the test.
                for (int i = 0; !remote && i < dlc; ++i) frame.data[i] = static_cast<uint8_t>(0x11 * i + 0x0F);
                frames.push_back(frame);
            }
        }
    }
    for (const CanFrame& frame : frames) {
        for (const int channel : {0, 1, 2, 9, 10, 999999999}) {
            const std::string line = candump_line(1700000000123456ull + frame.dlc, channel, frame);
            const auto entry = parse_candump_line(line);
            ASSERT_TRUE(entry.has_value()) << line;
            EXPECT_EQ(entry->wall_time_us, 1700000000123456ull + frame.dlc) << line;
            EXPECT_EQ(entry->channel, channel) << line;
            EXPECT_EQ(entry->frame.id, frame.id) << line;
            EXPECT_EQ(entry->frame.extended, frame.extended) << line;
            EXPECT_EQ(entry->frame.remote, frame.remote) << line;
            EXPECT_EQ(entry->frame.dlc, frame.dlc) << line;
            EXPECT_EQ(std::memcmp(entry->frame.data, frame.data, sizeof frame.data), 0) << line;
        }
    }
}

TEST(CandumpLine, RefusesWhatIsNoLineOfTheLog) {
    // Most entries are one step away from a valid line: five fraction digits instead of six, nine
    // digits of seconds instead of ten, a channel with a leading zero, identifier 800 just above
    // 7FF, half a byte, nine bytes, R9. The channel can1000000000 has ten digits, one more than
    // the 999999999 that the round trip accepts.
    for (const char* line : {"", "(1700000000.123456)", "(1700000000.12345) can0 000#", "(170000000.123456) can0 000#",
             "(1700000000.123456) can 000#", "(1700000000.123456) can01 000#", "(1700000000.123456) can-1 000#",
             "(1700000000.123456) canx 000#", "(1700000000.123456) can1000000000 000#", "(1700000000.123456) can0",
             "(1700000000.123456) can0 0000#", "(1700000000.123456) can0 800#", "(1700000000.123456) can0 000#0",
             "(1700000000.123456) can0 000#001122334455667788", "(1700000000.123456) can0 000#R9",
             "(1700000000.123456) can0 000#GG", "1700000000.123456 can0 000#00"}) {
        EXPECT_FALSE(parse_candump_line(line).has_value()) << line;
    }
}

}  // namespace
}  // namespace can
