/*
 * Pins down how parse_library_settings turns raw setting strings into a LibrarySettings. The
 * strings come in the order trace path, bus log path, fault list, echo node and number of devices,
 * and a null pointer stands for one that is not set. Parsing does not stop at a bad value: it adds
 * a message to problems, leaves the value out and goes on. Faults are kept per device, and within
 * a device mostly in arrays indexed by channel. Many tests therefore check both the entry that was
 * named and its neighbour that must stay untouched.
 */
#include "virtual_device/library_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace virtual_device {
namespace {

TEST(LibrarySettings, NothingSetMeansNothingToDo) {
    const LibrarySettings s = parse_library_settings(nullptr, nullptr, nullptr);
    EXPECT_TRUE(s.trace_path.empty());
    EXPECT_TRUE(s.bus_log_path.empty());
    // Even with nothing set there is an entry for device 0, so faults[0] can be read without a
    // size check.
    EXPECT_TRUE(s.faults[0].forced.empty());
    EXPECT_FALSE(s.faults[0].unplugged);
    EXPECT_TRUE(s.problems.empty());
}

TEST(LibrarySettings, PathsAreTakenAsGivenAndEmptyOnesAreProblems) {
    // The blank inside the path is kept. An empty string is not the same as a null pointer here:
    // it counts as set but unusable, so it gives a problem and the path stays empty.
    const LibrarySettings s = parse_library_settings("/tmp/trace file.txt", "", nullptr);
    EXPECT_EQ(s.trace_path, "/tmp/trace file.txt");
    EXPECT_TRUE(s.bus_log_path.empty());
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_NE(s.problems[0].find("PELAX_BUS_LOG"), std::string::npos);
}

TEST(LibrarySettings, TheEchoNodeIsOnWithOneOnlyAndAnyOtherWordIsAProblem) {
    // Blanks around the value are trimmed, so " 1 " turns the node on. An empty value means off
    // without a problem, unlike an empty path or an empty number of devices.
    const struct {
        const char* value;
        bool on;
        bool problem;
    } cases[] = {{nullptr, false, false}, {"1", true, false}, {" 1 ", true, false}, {"0", false, false},
        {"", false, false}, {"yes", false, true}, {"\x1b[2J", false, true}};
    for (const auto& c : cases) {
        const LibrarySettings s = parse_library_settings(nullptr, nullptr, nullptr, c.value);
        // A std::string must not be built from a null pointer, so the unset case gets a text of
        // its own for the failure message.
        const std::string shown = c.value != nullptr ? c.value : "(unset)";
        EXPECT_EQ(s.echo_node, c.on) << shown;
        ASSERT_EQ(s.problems.size(), c.problem ? 1u : 0u) << shown;
        if (c.problem) {
            EXPECT_NE(s.problems[0].find("PELAX_ECHO_NODE"), std::string::npos);
            // The refused value holds an escape byte, and the message that quotes it must not pass
            // that byte on.
            EXPECT_EQ(s.problems[0].find('\x1b'), std::string::npos) << "shown escaped";
        }
    }
}

TEST(LibrarySettings, FaultListForcesResultsPerOperationAndChannel) {
    // Blanks around an item are dropped and the PELAX_ prefix of an operation may be left out.
    // Without a channel the code applies to both channels: PELAX_Transmit=-3 answers for 0 and 1,
    // while OpenCAN:1=5 leaves channel 0 with no forced result.
    const LibrarySettings s =
        parse_library_settings(nullptr, nullptr, " OpenCAN:1=5 , PELAX_Transmit=-3,unplugged,InitCAN=9,InitCAN:0=12");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_TRUE(s.faults[0].unplugged);
    EXPECT_EQ(s.faults[0].forced_result(Operation::OpenCAN, 1), 5);
    EXPECT_FALSE(s.faults[0].forced_result(Operation::OpenCAN, 0).has_value());
    EXPECT_EQ(s.faults[0].forced_result(Operation::Transmit, 0), -3);
    EXPECT_EQ(s.faults[0].forced_result(Operation::Transmit, 1), -3);
    // InitCAN=9 stands before InitCAN:0=12 in the list, and channel 0 gets 12 while channel 1
    // falls back to 9.
    EXPECT_EQ(s.faults[0].forced_result(Operation::InitCAN, 0), 12);  // the channel's own entry wins
    EXPECT_EQ(s.faults[0].forced_result(Operation::InitCAN, 1), 9);
    EXPECT_TRUE(s.faults[0].forces(Operation::Transmit));
    EXPECT_FALSE(s.faults[0].forces(Operation::Receive));
    EXPECT_FALSE(s.faults[0].bit_errors[0]);
    EXPECT_FALSE(s.faults[0].bit_errors[1]);
}

TEST(LibrarySettings, ReceiveFaultsAreSetPerChannel) {
    // Items read as kind, channel, number. drop:1:5 lands in receive_faults[1] with every = 5,
    // although it comes first in the list: the index is the channel, not the position.
    const LibrarySettings s = parse_library_settings(nullptr, nullptr, "drop:1:5, duplicate:0:2");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.faults[0].receive_faults[1].kind, BusModel::ReceiveFault::drop);
    EXPECT_EQ(s.faults[0].receive_faults[1].every, 5u);
    EXPECT_EQ(s.faults[0].receive_faults[0].kind, BusModel::ReceiveFault::duplicate);
    EXPECT_EQ(s.faults[0].receive_faults[0].every, 2u);
    EXPECT_EQ(s.faults[0].stall_after[0], 0u);
    // late and stall have fields of their own beside receive_faults, and 0 in them means that the
    // channel has no such fault.
    const LibrarySettings late = parse_library_settings(nullptr, nullptr, "late:0:1500");
    EXPECT_TRUE(late.problems.empty());
    EXPECT_EQ(late.faults[0].late_ms[0], 1500u);
    EXPECT_EQ(late.faults[0].late_ms[1], 0u);
    const LibrarySettings stall = parse_library_settings(nullptr, nullptr, "stall:1:3");
    EXPECT_TRUE(stall.problems.empty());
    EXPECT_EQ(stall.faults[0].stall_after[0], 0u);
    EXPECT_EQ(stall.faults[0].stall_after[1], 3u);
    // The bus model applies one receive fault per channel: a second is
    // refused with a message, not silently taken in place of the first.
    const LibrarySettings two = parse_library_settings(nullptr, nullptr, "drop:1:50,corrupt:1:30");
    EXPECT_EQ(two.faults[0].receive_faults[1].kind, BusModel::ReceiveFault::drop);
    EXPECT_EQ(two.faults[0].receive_faults[1].every, 50u);
    ASSERT_EQ(two.problems.size(), 1u);
    // The message quotes the refused item, here the second one, so that it can be found in a
    // longer list.
    EXPECT_NE(two.problems[0].find("'corrupt:1:30'"), std::string::npos) << two.problems[0];
    EXPECT_NE(two.problems[0].find("one per channel"), std::string::npos) << two.problems[0];
    const LibrarySettings corrupt = parse_library_settings(nullptr, nullptr, "corrupt:0:1");
    EXPECT_EQ(corrupt.faults[0].receive_faults[0].kind, BusModel::ReceiveFault::corrupt);
    EXPECT_EQ(corrupt.faults[0].receive_faults[1].kind, BusModel::ReceiveFault::none);
}

// The same value again says nothing new; each channel has its own.
TEST(LibrarySettings, AFaultRepeatedWithItsValueOrOnTheOtherChannelIsTaken) {
    // stall:0:5 given twice is accepted because the value agrees. The table of bad items has
    // stall:0:5 followed by stall:0:9, where the two values conflict and a problem is reported.
    const LibrarySettings s =
        parse_library_settings(nullptr, nullptr, "stall:0:5,stall:0:5,stall:1:9,late:0:3,late:1:4");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.faults[0].stall_after[0], 5u);
    EXPECT_EQ(s.faults[0].stall_after[1], 9u);
    EXPECT_EQ(s.faults[0].late_ms[0], 3u);
    EXPECT_EQ(s.faults[0].late_ms[1], 4u);
}

TEST(LibrarySettings, BitErrorsAreSetPerChannel) {
    // This fault is a plain switch, so the channel is all it takes; there is no count after it.
    const LibrarySettings s = parse_library_settings(nullptr, nullptr, "bit-errors:1");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_FALSE(s.faults[0].bit_errors[0]);
    EXPECT_TRUE(s.faults[0].bit_errors[1]);
}

TEST(LibrarySettings, ErrorReportFaultsAreSetPerChannel) {
    // passive and bus-off-state carry a time in milliseconds and clear-on-read is a switch. All
    // three share one error_reports entry per channel, so the checks make sure that setting one
    // field leaves the others at zero or false.
    const LibrarySettings s =
        parse_library_settings(nullptr, nullptr, "passive:1:1000, bus-off-state:0:500, clear-on-read:1");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.faults[0].error_reports[1].passive_ms, 1000u);
    EXPECT_EQ(s.faults[0].error_reports[0].passive_ms, 0u);
    EXPECT_EQ(s.faults[0].error_reports[0].bus_off_state_ms, 500u);
    EXPECT_EQ(s.faults[0].error_reports[1].bus_off_state_ms, 0u);
    EXPECT_TRUE(s.faults[0].error_reports[1].clear_on_read);
    EXPECT_FALSE(s.faults[0].error_reports[0].clear_on_read);
}

// Each bad item gives one problem and is left out; the good ones still count
// (and the library refuses to open the device, library_setup_test.cpp).
struct BadFault {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* list;
    // A part of the expected message, enough to show that the item was refused for the right
    // reason and not by some other check.
    const char* problem_mentions;
    // GoogleTest finds this function through the argument's type and prints the case by its name.
    // Without it, the failure output would show the raw bytes of the struct, which are just
    // pointers.
    friend void PrintTo(const BadFault& c, std::ostream* os) { *os << c.name; }
};

class BadFaultItems : public testing::TestWithParam<BadFault> {};

TEST_P(BadFaultItems, AreReportedAndLeftOut) {
    // A good item is put after the bad one, which shows that the parser carries on past a refusal.
    // A case must therefore not force a result itself, or the count of forced entries below would
    // be off.
    const std::string list = std::string(GetParam().list) + ",Receive=4";
    const LibrarySettings s = parse_library_settings(nullptr, nullptr, list.c_str());
    // Exactly one: a bad item must not be reported a second time by a later check, nor spoil the
    // good item behind it.
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_NE(s.problems[0].find(GetParam().problem_mentions), std::string::npos) << s.problems[0];
    // One forced entry means that Receive=4 was stored and that nothing of the bad item was.
    ASSERT_EQ(s.faults[0].forced.size(), 1u);
    EXPECT_EQ(s.faults[0].forced_result(Operation::Receive, 0), 4);
    EXPECT_FALSE(s.faults[0].unplugged);
    EXPECT_FALSE(s.faults[0].bit_errors[0] || s.faults[0].bit_errors[1]);
    EXPECT_EQ(s.faults[0].receive_faults[0].kind, BusModel::ReceiveFault::none);
    EXPECT_EQ(s.faults[0].receive_faults[1].kind, BusModel::ReceiveFault::none);
}

// Some cases hold two items, such as late:1:100,late:1:200, where the first is fine and the second
// brings the one problem. 4294967296 is 2 to the power of 32 and so too large for 32 bits. No
// number of devices is given, so there is one device and @1 is already past the end, which is why
// the message says 0 to 0. The doubled backslash in the escaped case expects the four visible
// characters \x1b in place of the byte.
INSTANTIATE_TEST_SUITE_P(Items, BadFaultItems,
    testing::Values(BadFault{"no_equals", "OpenCAN", "neither"},
        BadFault{"unknown_operation", "Reboot=3", "unknown operation"},
        BadFault{"channel_out_of_range", "OpenCAN:2=5", "channel"},
        BadFault{"channel_not_a_number", "OpenCAN:x=5", "channel"}, BadFault{"zero_code", "OpenCAN=0", "nonzero"},
        BadFault{"code_too_large", "OpenCAN=4294967296", "32-bit"},
        BadFault{"code_with_trailing_text", "OpenCAN=5x", "32-bit"}, BadFault{"empty_code", "OpenCAN=", "32-bit"},
        BadFault{"misspelt_unplugged", "unpluged", "neither"},
        BadFault{"bit_errors_on_channel_2", "bit-errors:2", "channel"},
        BadFault{"bit_errors_without_channel", "bit-errors:", "channel"},
        BadFault{"channel_for_open_device", "OpenDevice:0=5", "PELAX_OpenDevice has no channel"},
        BadFault{"channel_for_library_init", "LibraryInit:0=3", "PELAX_LibraryInit has no channel"},
        BadFault{"channel_for_board_info", "ReadBoardInfo:1=4", "PELAX_ReadBoardInfo has no channel"},
        BadFault{"channel_for_close_device", "CloseDevice:1=4", "PELAX_CloseDevice has no channel"},
        BadFault{"channel_for_library_deinit", "PELAX_LibraryDeinit:0=4", "has no channel"},
        BadFault{"drop_without_count", "drop:1", "CHANNEL:N"}, BadFault{"drop_every_zeroth", "drop:1:0", "CHANNEL:N"},
        BadFault{"duplicate_on_channel_2", "duplicate:2:3", "CHANNEL:N"},
        BadFault{"corrupt_not_a_number", "corrupt:0:x", "CHANNEL:N"},
        BadFault{"stall_without_count", "stall:0", "CHANNEL:N"},
        BadFault{"drop_on_channel_5", "drop:5:50", "the channel 0 or 1"},
        BadFault{"unknown_fault_with_a_channel", "bogus:1", "neither"},
        BadFault{"late_with_two_values_for_a_channel", "late:1:100,late:1:200", "another value already"},
        BadFault{"stall_with_two_values_for_a_channel", "stall:0:5,stall:0:9", "another value already"},
        BadFault{"passive_with_two_values_for_a_channel", "passive:0:5,passive:0:9", "another value already"},
        BadFault{"passive_without_time", "passive:1", "CHANNEL:N"},
        BadFault{"bus_off_state_on_channel_2", "bus-off-state:2:100", "CHANNEL:N"},
        BadFault{"clear_on_read_without_channel", "clear-on-read:", "channel"},
        BadFault{"control_bytes_are_shown_escaped", "Open\x1b[2JCAN=5", "'Open\\x1b[2JCAN=5'"},
        BadFault{"device_past_the_last", "drop:1:50@1", "'drop:1:50@1': the device after @ must be 0 to 0"},
        BadFault{"device_not_a_number", "unplugged@x", "the device after @"},
        BadFault{"device_negative", "unplugged@-1", "the device after @"},
        BadFault{"device_missing", "unplugged@", "the device after @"},
        BadFault{"no_fault_before_the_device", "@0", "no fault before @"},
        BadFault{"bad_fault_for_a_device", "drop:1:0@0", "CHANNEL:N"},
        BadFault{"fault_window_without_a_receive_fault", "fault-from:1:2000", "has none"}),
    [](const testing::TestParamInfo<BadFault>& info) { return std::string(info.param.name); });

// A receive fault's window that ends where it starts, or before, is refused.
TEST(LibrarySettings, AFaultWindowMustEndAfterItStarts) {
    // The first list ends its window at the very time it starts, the second one earlier (1 against
    // 2000). Both orders are refused with a message that quotes the start it was compared with.
    for (const char* list :
        {"drop:0:5,fault-from:0:2000,fault-until:0:2000", "drop:0:5,fault-from:0:2000,fault-until:0:1"}) {
        const LibrarySettings s = parse_library_settings(nullptr, nullptr, list);
        ASSERT_EQ(s.problems.size(), 1u) << list;
        EXPECT_NE(s.problems[0].find("is not after fault-from:0:2000"), std::string::npos) << s.problems[0];
    }
    const LibrarySettings good =
        parse_library_settings(nullptr, nullptr, "drop:0:5,fault-from:0:2000,fault-until:0:3000");
    EXPECT_TRUE(good.problems.empty());
    // The bounds are kept in milliseconds under the same channel index as the receive fault they
    // limit.
    EXPECT_EQ(good.faults[0].receive_fault_from_ms[0], 2000u);
    EXPECT_EQ(good.faults[0].receive_fault_until_ms[0], 3000u);
}

// A value echoed in a message can hold no byte that a terminal would act on.
TEST(LibrarySettings, MessagesHoldOnlyPrintableBytes) {
    // Three items, each bad, with control bytes in the name, in the channel and in the value, so
    // every part that a message might quote is covered. 0x9b is included because it lies outside
    // ASCII, where a check for low control bytes alone would miss it.
    const LibrarySettings s =
        parse_library_settings(nullptr, nullptr, "\x1b]0;title\x07=1,Init\rCAN:\x01=2,x\x9b=\x7f");
    ASSERT_EQ(s.problems.size(), 3u);
    for (const std::string& problem : s.problems) {
        for (const char c : problem) {
            // Works whether char is signed or not: 0x9b is either negative and fails the lower
            // bound, or 155 and fails the upper one. The cast makes the failure text show 155 and
            // not -101.
            EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << int(static_cast<unsigned char>(c)) << " in " << problem;
        }
    }
}

TEST(LibrarySettings, EmptyItemsAreSkippedQuietly) {
    // Splitting at the commas gives four items, one of them a single blank, which is empty once
    // trimmed.
    const LibrarySettings s = parse_library_settings(nullptr, nullptr, ",, ,");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_TRUE(s.faults[0].forced.empty());
}

// PELAX_VIRTUAL_DEVICES: how many devices, 1 when unset; a value the
// library does not offer is refused and leaves one device.
TEST(LibrarySettings, TheNumberOfDevices) {
    struct Case {
        const char* value;
        int devices;  // 0: refused
    };
    // The accepted range is tried at both ends, with 1 and 32 taken and 0 and 33 refused. Blanks
    // and a tab around the number are trimmed, but a sign, a fraction or trailing text is not
    // accepted, and 99999999999 must be refused and not wrap to a smaller number.
    for (const Case& c : {Case{nullptr, 1}, Case{"1", 1}, Case{"3", 3}, Case{" 8\t", 8}, Case{"32", 32}, Case{"", 0},
             Case{"0", 0}, Case{"33", 0}, Case{"-1", 0}, Case{"+2", 0}, Case{"2x", 0}, Case{"1.5", 0},
             Case{"99999999999", 0}, Case{"\x1b[2J", 0}}) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        const LibrarySettings s = parse_library_settings(nullptr, nullptr, nullptr, nullptr, c.value);
        // A refused value falls back to one device, so the 0 in the table is turned into 1 before
        // comparing.
        EXPECT_EQ(s.devices, c.devices == 0 ? 1 : c.devices);
        // One faults entry per device is what lets a device's number be used as an index without a
        // further check.
        EXPECT_EQ(s.faults.size(), static_cast<size_t>(s.devices));
        if (c.devices != 0) {
            EXPECT_TRUE(s.problems.empty());
        } else {
            ASSERT_EQ(s.problems.size(), 1u);
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the message begins with this text.
            EXPECT_EQ(s.problems[0].rfind("PELAX_VIRTUAL_DEVICES: '", 0), 0u) << s.problems[0];
            EXPECT_NE(s.problems[0].find("is not a number of devices from 1 to 32"), std::string::npos)
                << s.problems[0];
            EXPECT_EQ(s.problems[0].find('\x1b'), std::string::npos) << s.problems[0];
        }
    }
}

// An item ending in @K is device K's; one without is device 0's, whatever
// the number of devices, so a list written for one device keeps its meaning.
TEST(LibrarySettings, EachFaultGoesToTheDeviceItNames) {
    // Blanks around @ are allowed, as in "unplugged @ 1". The items are out of device order on
    // purpose: device 2's drop comes first and device 1's last, so each must be placed by its
    // suffix.
    const LibrarySettings s = parse_library_settings(
        nullptr, nullptr, "drop:1:50@2, unplugged @ 1,OpenCAN:0=9,stall:0:4@0,drop:1:7@1", nullptr, "3");
    // The streamed part is evaluated only when the assertion fails, and then problems has a first
    // element to show.
    ASSERT_TRUE(s.problems.empty()) << s.problems[0];
    ASSERT_EQ(s.faults.size(), 3u);
    EXPECT_EQ(s.faults[0].forced_result(Operation::OpenCAN, 0), 9);
    EXPECT_FALSE(s.faults[1].forces(Operation::OpenCAN));
    EXPECT_FALSE(s.faults[2].forces(Operation::OpenCAN));
    EXPECT_EQ(s.faults[0].stall_after[0], 4u);
    EXPECT_EQ(s.faults[1].stall_after[0], 0u);
    EXPECT_FALSE(s.faults[0].unplugged);
    EXPECT_TRUE(s.faults[1].unplugged);
    EXPECT_FALSE(s.faults[2].unplugged);
    // One receive fault per channel of each device: device 1's and device 2's
    // channel 1 each have their own.
    EXPECT_EQ(s.faults[0].receive_faults[1].kind, BusModel::ReceiveFault::none);
    EXPECT_EQ(s.faults[1].receive_faults[1].kind, BusModel::ReceiveFault::drop);
    EXPECT_EQ(s.faults[1].receive_faults[1].every, 7u);
    EXPECT_EQ(s.faults[2].receive_faults[1].kind, BusModel::ReceiveFault::drop);
    EXPECT_EQ(s.faults[2].receive_faults[1].every, 50u);
}

TEST(LibrarySettings, FaultsOfOneDeviceAreCheckedAgainstEachOther) {
    // Both items name channel 1 of device 1, so the limit of one receive fault applies. The test
    // above has two on channel 1 as well, but on different devices, and they are accepted.
    const LibrarySettings two = parse_library_settings(nullptr, nullptr, "drop:1:5@1,corrupt:1:3@1", nullptr, "2");
    ASSERT_EQ(two.problems.size(), 1u);
    EXPECT_NE(two.problems[0].find("has a receive fault already"), std::string::npos) << two.problems[0];
    // The library's own calls are not a device's.
    const LibrarySettings library = parse_library_settings(nullptr, nullptr, "LibraryInit=3@1", nullptr, "2");
    // Device 1 exists here, since two were asked for, so the refusal comes from the operation and
    // not from the range of the suffix.
    ASSERT_EQ(library.problems.size(), 1u);
    EXPECT_NE(library.problems[0].find("LibraryInit and LibraryDeinit are the library's calls, not device 1's"),
        std::string::npos)
        << library.problems[0];
    // Devices count from 0, so with three of them the number 3 is the first one out of range.
    const LibrarySettings past = parse_library_settings(nullptr, nullptr, "unplugged@3", nullptr, "3");
    ASSERT_EQ(past.problems.size(), 1u);
    EXPECT_NE(past.problems[0].find("must be 0 to 2 (PELAX_VIRTUAL_DEVICES=3)"), std::string::npos) << past.problems[0];
}

}  // namespace
}  // namespace virtual_device
