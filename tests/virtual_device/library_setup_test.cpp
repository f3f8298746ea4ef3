/*
 * Runs parsed settings through the steps that put them to work: report_problems prints what the
 * parser refused, open_logs opens the call trace and the bus log, and set_up_bus ties a BusModel
 * to its settings and to the log. The first two return false when a setting cannot be used, and
 * their messages are caught in a CapturedFile. The bus tests then start channels, send a frame,
 * advance the bus time and close the log before reading it. What the log says is checked both as
 * text and through the reader in can.
 */
#include "virtual_device/library_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "can/candump_log.h"
#include "support/captured_file.h"
#include "support/read_file.h"
#include "support/traffic_screen.h"

namespace virtual_device {
namespace {

// The process id keeps test processes that run at the same time from sharing a file.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "library_setup_" + name + "_" + std::to_string(getpid());
}

// N of each line's canN as the candump reader takes it back; a line it does
// not take fails the test.
std::vector<int> channels_read_back(const std::string& log) {
    std::istringstream lines(log);
    std::vector<int> channels;
    for (std::string line; std::getline(lines, line);) {
        const auto entry = can::parse_candump_line(line);
        // ADD_FAILURE marks the test as failed but does not return, so the remaining lines are
        // still read and each bad one is named.
        if (!entry) ADD_FAILURE() << "not read back: " << line;
        if (entry) channels.push_back(entry->channel);
    }
    return channels;
}

TEST(LibrarySetup, OneFileNamedForBothLogsIsRefusedForTheBusLog) {
    const std::string path = temp_path("both.log");
    std::remove(path.c_str());
    const LibrarySettings settings = parse_library_settings(path.c_str(), path.c_str(), nullptr);
    CallTrace trace;
    FileLog bus_log;
    CapturedFile messages;
    EXPECT_FALSE(open_logs(settings, trace, bus_log, messages.get())) << "a setting not taken";
    // The trace keeps the file and the bus log gives way, so the two never write into the same
    // file.
    EXPECT_TRUE(trace.is_open());
    EXPECT_FALSE(bus_log.is_open());
    const std::string said = messages.take();
    EXPECT_NE(said.find("PELAX_BUS_LOG names the file of PELAX_TRACE"), std::string::npos) << said;
    EXPECT_NE(said.find("the device will not open: code 17 (library setting refused)"), std::string::npos) << said;
    trace.close();
    std::remove(path.c_str());
}

TEST(LibrarySetup, ABadSettingAndALogThatCannotBeOpenedAreEachReportedAndRefuse) {
    // Two separate faults: "bogus" is found while parsing, and the folder that does not exist is
    // noticed only when the log is opened. Each of the two functions below has to report its own
    // and return false.
    const LibrarySettings settings = parse_library_settings(nullptr, "/nonexistent/folder/bus.log", "bogus");
    CallTrace trace;
    FileLog bus_log;
    CapturedFile messages;
    EXPECT_FALSE(report_problems(settings, messages.get()));
    EXPECT_FALSE(open_logs(settings, trace, bus_log, messages.get()));
    EXPECT_FALSE(bus_log.is_open());
    const std::string said = messages.take();
    EXPECT_NE(said.find("PELAXx64: PELAX_FAULTS: 'bogus'"), std::string::npos) << said;
    EXPECT_NE(said.find("PELAXx64: PELAX_BUS_LOG: cannot write the bus log to '/nonexistent/folder/bus.log'"),
        std::string::npos)
        << said;
    // Counted, not just found: both messages must end with the same consequence, one from each
    // function.
    EXPECT_EQ(count_of(said, "; the device will not open: code 17 (library setting refused)\n"), 2u) << said;
}

TEST(LibrarySetup, TheBusLogGetsEveryCompletedFrameAndTheEchoNodeAnswers) {
    const std::string path = temp_path("bus.log");
    std::remove(path.c_str());
    const LibrarySettings settings = parse_library_settings(nullptr, path.c_str(), nullptr, "1");
    CallTrace trace;
    FileLog bus_log;
    CapturedFile messages;
    EXPECT_TRUE(report_problems(settings, messages.get()));
    EXPECT_TRUE(open_logs(settings, trace, bus_log, messages.get()));
    // Good settings must print nothing at all.
    EXPECT_EQ(messages.take(), "");
    ASSERT_TRUE(bus_log.is_open());
    BusModel bus;
    // The last value is the wall time in microseconds that belongs to the start of the bus, so the
    // lines begin with 1700000000 seconds.
    set_up_bus(settings, bus, bus_log, 1'700'000'000'000'000ull);
    bus.start(0, 2000, 0);
    CanFrame frame;
    frame.id = 0x77;
    frame.dlc = 2;
    frame.data[0] = 0x10;
    frame.data[1] = 0x11;
    ASSERT_TRUE(bus.enqueue(0, frame, 0));
    // The frame sent above and the answer to it are completed as the bus time moves forward, so
    // without this step the log would lack both.
    bus.advance_to(10'000'000);
    bus_log.close();
    const std::string log = read_file(path);
    std::remove(path.c_str());
    EXPECT_NE(log.find(") can0 077#1011\n"), std::string::npos) << log;
    // The echo node answers with the identifier and each data byte raised by one: 077 with 10 11
    // becomes 078 with 11 12.
    EXPECT_NE(log.find(") can2 078#1112\n"), std::string::npos) << "the echo node's answer\n" << log;
    EXPECT_EQ(log.rfind("(1700000000.", 0), 0u) << log;
    // The reader takes back every line the bus log writes, the echo node's too.
    EXPECT_EQ(channels_read_back(log), (std::vector<int>{0, BusModel::kResponderNode})) << log;
}

// Each device's channels have names of their own in the bus log; with one
// device they are can0 and can1 and the echo node can2, as ever.
TEST(LibrarySetup, TheBusLogNamesEachDevicesChannelsAndEchoNode) {
    struct Case {
        int device, node, devices, channel;
    };
    // The channels come first, two per device, then one echo node per device. With three devices,
    // device 2's channel 1 is 2 * 2 + 1 = 5 and its echo node is 3 * 2 + 2 = 8; with one device
    // the echo node is 2.
    for (const Case& c : {Case{0, 0, 1, 0}, Case{0, 1, 1, 1}, Case{0, BusModel::kResponderNode, 1, 2}, Case{0, 0, 3, 0},
             Case{1, 0, 3, 2}, Case{1, 1, 3, 3}, Case{2, 1, 3, 5}, Case{0, BusModel::kResponderNode, 3, 6},
             Case{2, BusModel::kResponderNode, 3, 8}}) {
        EXPECT_EQ(log_channel(c.device, c.node, c.devices), c.channel)
            << "device " << c.device << " node " << c.node << " of " << c.devices;
    }
    const std::string path = temp_path("devices_bus.log");
    std::remove(path.c_str());
    // drop:0:1@2 loses every frame that channel 0 of device 2 would receive, since the count is 1.
    const LibrarySettings settings = parse_library_settings(nullptr, path.c_str(), "drop:0:1@2", "1", "3");
    ASSERT_TRUE(settings.problems.empty());
    CallTrace trace;
    FileLog bus_log;
    CapturedFile messages;
    ASSERT_TRUE(open_logs(settings, trace, bus_log, messages.get()));
    BusModel buses[3];
    // All three buses write into the same log, and the last argument says which device a bus is.
    // Device 0 is set up but never started, so it adds no line.
    for (int k = 0; k < 3; ++k) set_up_bus(settings, buses[k], bus_log, 1'700'000'000'000'000ull, k);
    for (int k = 1; k < 3; ++k) {
        buses[k].start(0, 2000, 0);
        buses[k].start(1, 2000, 0);
        CanFrame frame;
        frame.id = 0x77;
        frame.dlc = 1;
        // The data byte is the device's number, so a line shows whose frame it is even if its
        // channel name were wrong.
        frame.data[0] = static_cast<uint8_t>(k);
        ASSERT_TRUE(buses[k].enqueue(1, frame, 0));
        buses[k].advance_to(10'000'000);
    }
    bus_log.close();
    const std::string log = read_file(path);
    std::remove(path.c_str());
    EXPECT_NE(log.find(") can3 077#01\n"), std::string::npos) << "device 1's channel 1\n" << log;
    EXPECT_NE(log.find(") can7 078#02\n"), std::string::npos) << "device 1's echo node\n" << log;
    EXPECT_NE(log.find(") can5 077#02\n"), std::string::npos) << "device 2's channel 1\n" << log;
    EXPECT_NE(log.find(") can8 078#03\n"), std::string::npos) << "device 2's echo node\n" << log;
    // Device 2's fault is its own: its channel 0 lost both frames, device 1's
    // channel 0 took both.
    EXPECT_EQ(buses[1].receive_waiting(0), 2u);
    EXPECT_EQ(buses[2].receive_waiting(0), 0u);
    // Channel 1 sent the first frame itself and so receives just the answer. That it does receive
    // it shows that the fault stays on channel 0.
    EXPECT_EQ(buses[2].receive_waiting(1), 1u);  // the echo node's answer
    // Device 1 is advanced to the end before device 2 starts, so its two lines come first. The log
    // is in the order of writing and is not sorted by time.
    EXPECT_EQ(channels_read_back(log), (std::vector<int>{3, 7, 5, 8})) << log;
}

}  // namespace
}  // namespace virtual_device
