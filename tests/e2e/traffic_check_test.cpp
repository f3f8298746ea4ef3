// traffic_check on the virtual device: a healthy bus passes at every rate,
// each injected fault fails with its own reason, and the reports parse.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pty_session/pty_session.h"
#include "e2e/check_run.h"
#include "support/pace_verdict.h"
#include "support/read_file.h"

namespace {

using namespace std::chrono_literals;

CheckRun run_check(const std::string& arguments, const std::string& faults = "") {
    return run_check_in(faults.empty() ? std::string() : "PELAX_FAULTS='" + faults + "' ", arguments);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(TrafficCheck, AHealthyBusPassesAtEveryMenuRateAndTheReportsParse) {
    const std::string json = temp_path("report.json");
    const std::string junit = temp_path("junit.xml");
    const CheckRun run = run_check("--seconds 1 --json '" + json + "' --junit '" + junit + "'");
    // A busy host may fail a rate on its pace alone; nothing else fails.
    const RateVerdicts verdicts = rate_verdicts(run.out);
    EXPECT_EQ(verdicts.passed + verdicts.only_the_host_behind, 9u) << run.out;
    EXPECT_EQ(run.status, status_passing_but_for_the_host(run.out)) << run.out;
    for (const char* kbit : {"   10 kbit/s", "   20 kbit/s", "   50 kbit/s", "  100 kbit/s", "  125 kbit/s",
             "  250 kbit/s", "  500 kbit/s", "  800 kbit/s", " 1000 kbit/s"}) {
        EXPECT_NE(run.out.find(std::string(kbit) + ":"), std::string::npos) << kbit << "\n" << run.out;
    }
    if (!have_python()) GTEST_SKIP() << "python3 not installed: the reports are not parsed";
    // A rate that failed on the host's pace alone shows it in its figures.
    const std::string check_json =
        "python3 -c 'import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "r = d[\"rates\"]\n"
        "assert [x[\"kbit\"] for x in r] == [10, 20, 50, 100, 125, 250, 500, 800, 1000], r\n"
        "for x in r:\n"
        "    behind = [dd for dd in x[\"directions\"] if dd[\"load\"] < 0.9 * dd[\"load_asked\"]]\n"
        "    assert x[\"pass\"] == (not x[\"reasons\"]) == (not behind), x\n"
        "    assert len(x[\"reasons\"]) == len(behind) and all(dd[\"behind_due\"] > 0 for dd in behind), x\n"
        "assert all(dd[\"sent\"] > 0 and dd[\"sent\"] == dd[\"received\"] and dd[\"lost\"] == 0 for x in r for dd in "
        "x[\"directions\"])\n"
        "assert d[\"board\"][\"can_Num\"] == 2 and d[\"board\"][\"str_hw_Type\"].startswith(\"Virtual CAN bus\")\n"
        "assert d[\"codes\"] == {}, d[\"codes\"]\n"
        "' '" +
        json + "'";
    EXPECT_EQ(std::system(check_json.c_str()), 0) << read_file(json);
    const std::string check_junit =
        "python3 -c 'import sys, xml.etree.ElementTree as E\n"
        "s = E.parse(sys.argv[1]).getroot()\n"
        "assert s.tag == \"testsuite\" and s.get(\"tests\") == \"9\" and s.get(\"failures\") == sys.argv[2]\n"
        "c = s.findall(\"testcase\")\n"
        "assert len(c) == 9 and sum(x.find(\"failure\") is not None for x in c) == int(sys.argv[2])\n"
        "assert c[6].get(\"name\") == \"500 kbit/s: two-channel check can0->can1 and can1->can0\", c[6].get(\"name\")\n"
        "' '" +
        junit + "' " + std::to_string(verdicts.only_the_host_behind + verdicts.failed);
    EXPECT_EQ(std::system(check_junit.c_str()), 0) << read_file(junit);
    std::remove(json.c_str());
    std::remove(junit.c_str());
}

// Each fault gives its reason, exit 1, and no other reason but those it
// brings about itself (nothing gets through an unplugged cable; a bus-off
// node loses its frames and acknowledges nobody's).
struct FaultCase {
    const char* name;
    const char* faults;
    const char* reason;  // a pattern (ECMAScript) the rate line holds
    std::vector<std::string> consequences;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class TrafficCheckFault : public testing::TestWithParam<FaultCase> {};

TEST_P(TrafficCheckFault, FailsWithItsOwnReason) {
    const FaultCase& c = GetParam();
    const std::string junit = temp_path("fault_junit.xml");
    const CheckRun run = run_check("--rates 500 --seconds 1 --junit '" + junit + "'", c.faults);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(c.reason))) << c.reason << "\n" << run.out;
    const std::vector<std::string> reasons = {"lost", "duplicated", "failed the check", "out of order", "bus-off",
        "no acknowledgement", "refused", "did not start", "transmitted ", "could not be read", "did not close",
        "set down by another program", "nothing sent"};
    // The first line names the device, the second is the rate's.
    const size_t second = run.out.find('\n') + 1;
    const std::string line = run.out.substr(second, run.out.find('\n', second) - second);
    EXPECT_EQ(line.find("429496"), std::string::npos) << "a difference wrapped: " << line;
    for (const std::string& other : reasons) {
        if (std::string(c.reason).find(other) != std::string::npos) continue;
        if (std::find(c.consequences.begin(), c.consequences.end(), other) != c.consequences.end()) continue;
        EXPECT_EQ(line.find(other), std::string::npos) << "'" << other << "' without its fault: " << line;
    }
    if (have_python()) {
        const std::string check =
            "python3 -c 'import sys, xml.etree.ElementTree as E\n"
            "s = E.parse(sys.argv[1]).getroot()\n"
            "assert s.get(\"failures\") == \"1\" and s.find(\"testcase/failure\") is not None\n"
            "' '" +
            junit + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << read_file(junit);
    }
    std::remove(junit.c_str());
}

INSTANTIATE_TEST_SUITE_P(Faults, TrafficCheckFault,
    testing::Values(FaultCase{"drop", "drop:1:50", "frames lost can0->can1", {}},
        FaultCase{"duplicate", "duplicate:0:40", "frames duplicated can1->can0", {}},
        FaultCase{"corrupt", "corrupt:1:30",
            "frames failed the check \\(corrupted, or another sender on 0x120\\) can0->can1", {}},
        // One frame, then a transmit queue that takes no more: not
        // "nothing sent", and still a FAIL.
        FaultCase{"stalled_transmitter", "stall:0:1", "can0 transmitted 1 of ", {}},
        FaultCase{"error_counters_unreadable", "ReadErrorInfo=5",
            "error counters of can0 could not be read: code 5 \\(null pointer\\)", {}},
        FaultCase{"unplugged", "unplugged", "no acknowledgement: TEC 128 on can0", {"lost", "transmitted "}},
        FaultCase{"faulty_transmitter", "bit-errors:1", "bus-off", {"lost", "no acknowledgement", "transmitted "}},
        FaultCase{"rate_refused", "InitCAN:0=9",
            "rate refused: code 9 \\(bit rate or sample point not possible\\) on can0", {}},
        // Another rate, or a link found up at the rate, may work: a FAIL,
        // not a check that could not start.
        FaultCase{"no_permission", "InitCAN:1=14", "rate refused: code 14 \\(needs CAP_NET_ADMIN\\) on can1", {}},
        // Blamed on the rate whose channel it was, not on the next one.
        FaultCase{"close_failed", "CloseCAN:1=4", "can1 did not close: code 4 \\(no such channel\\)", {}},
        FaultCase{"interface_set_down", "Transmit:1=15", "can1 was set down by another program during the rate",
            {"nothing sent"}},
        FaultCase{"start_failed", "OpenCAN:1=5", "can1 did not start: code 5 \\(null pointer\\)", {}},
        // The error information's own faults: error passive by REC alone,
        // bus-off by the state alone, a count that falls as it is read.
        FaultCase{"receive_counter_passive", "passive:1:500", "CRC errors: REC 140 on can1", {}},
        FaultCase{
            "bus_off_by_the_state", "bus-off-state:1:500", "bus-off reported on can1, its bus-off count unchanged", {}},
        // How far it fell depends on how many bus-offs came between two reads.
        FaultCase{"count_cleared_on_read", "bit-errors:1,clear-on-read:1",
            "bus-off count of can1 fell from [1-9][0-9]* to [0-9]+ \\(cleared on read, or reset\\)",
            {"lost", "no acknowledgement", "transmitted ", "bus-off"}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The device or the library that does not close after the last rate may
// leave the interfaces as the check set them: the rates keep their
// verdicts, the failure is named, and the run is not green.
struct ClosingCase {
    const char* name;
    const char* faults;
    const char* arguments;
    const char* message;
    friend void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }
};

class FailedClosing : public testing::TestWithParam<ClosingCase> {};

TEST_P(FailedClosing, IsNamedAndFailsTheRun) {
    const ClosingCase& c = GetParam();
    const CheckRun run = run_check(std::string(c.arguments) + " --rates 500 --seconds 1", c.faults);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("  500 kbit/s: "), std::string::npos) << run.out;
    // The rate itself passed (or, on a busy host, failed on the host's pace alone).
    const RateVerdicts verdicts = rate_verdicts(run.out);
    EXPECT_EQ(verdicts.failed, 0u) << run.out;
    EXPECT_EQ(verdicts.passed + verdicts.only_the_host_behind, 1u) << run.out;
    EXPECT_NE(run.out.find(std::string("traffic_check: ") + c.message), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedClosing,
    testing::Values(ClosingCase{"device_two_channel", "CloseDevice=16", "",
                        "the device did not close: code 16 (system call failed)"},
        ClosingCase{"library_two_channel", "LibraryDeinit=16", "",
            "the device library did not end: code 16 (system call failed)"},
        ClosingCase{"device_link_test", "CloseDevice=6", "--cansequence send,receive",
            "the device did not close: code 6 (device not open)"}),
    [](const testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });

TEST(TrafficCheck, ADeviceThatDoesNotOpenOrABadOptionCannotStart) {
    const CheckRun no_device = run_check("--rates 500", "OpenDevice=3");
    EXPECT_EQ(no_device.status, 2) << no_device.out;
    EXPECT_NE(
        no_device.out.find("traffic_check: could not start: the device could not be opened: code 3 (no such device)"),
        std::string::npos)
        << no_device.out;
    const CheckRun bad = run_check("--load 0");
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_NE(bad.out.find("usage: traffic_check"), std::string::npos) << bad.out;
}

// A setting the virtual device cannot apply, or a bring-up that the library
// refuses in a way no set-up can pass (no such interface, no CAN sockets),
// ends the check before its first rate: status 2, "could not start", the
// setting or the channel named, no rate line and no report, in both kinds
// of check.
struct RefusedCase {
    const char* name;
    std::string environment;
    const char* arguments;
    std::vector<std::string> said;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedBeforeTheFirstRate : public testing::TestWithParam<RefusedCase> {};

const std::string kSettingRefused =
    "traffic_check: could not start: the device could not be opened: code 17 (library setting refused)";
const std::string kBothLogs = temp_path("both_logs");

TEST_P(RefusedBeforeTheFirstRate, CannotStart) {
    const RefusedCase& c = GetParam();
    const std::string json = temp_path("refused.json");
    std::remove(json.c_str());
    const CheckRun run = run_check_in(c.environment, std::string(c.arguments) + " --seconds 1 --json '" + json + "'");
    EXPECT_EQ(run.status, 2) << run.out;
    for (const std::string& text : c.said) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    EXPECT_EQ(run.out.find("kbit/s:"), std::string::npos) << "a rate was judged\n" << run.out;
    EXPECT_EQ(run.out.find("PASS"), std::string::npos) << run.out;
    EXPECT_FALSE(std::ifstream(json).good()) << "a report of a check that did not start";
    const std::string temporary = "." + std::filesystem::path(json).filename().string() + ".tmp-";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(json).parent_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(temporary, 0), 0u) << "left behind: " << entry.path();
    }
    std::remove(json.c_str());
    std::remove(kBothLogs.c_str());  // the trace of the case that names one file for both logs
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedBeforeTheFirstRate,
    testing::Values(RefusedCase{"no_channel_5", "PELAX_FAULTS=drop:5:50 ", "--rates 500",
                        {"PELAXx64: PELAX_FAULTS: 'drop:5:50'", kSettingRefused}},
        RefusedCase{"unknown_fault", "PELAX_FAULTS=bogus:1 ", "--rates 500",
            {"PELAXx64: PELAX_FAULTS: 'bogus:1' is neither", kSettingRefused}},
        RefusedCase{"second_receive_fault_on_a_channel", "PELAX_FAULTS=drop:1:50,corrupt:1:30 ", "--rates 500",
            {"'corrupt:1:30': channel 1 has a receive fault already", kSettingRefused}},
        RefusedCase{"echo_node_neither_1_nor_0", "PELAX_ECHO_NODE=yes ", "--canfdtest host --channels 0",
            {"PELAX_ECHO_NODE: 'yes'", kSettingRefused}},
        RefusedCase{"trace_that_cannot_be_written", "PELAX_TRACE=/nonexistent/folder/trace ", "--rates 500",
            {"PELAX_TRACE: cannot write the trace to '/nonexistent/folder/trace'", kSettingRefused}},
        RefusedCase{"one_file_for_both_logs", "PELAX_TRACE='" + kBothLogs + "' PELAX_BUS_LOG='" + kBothLogs + "' ",
            "--rates 500", {"PELAX_BUS_LOG names the file of PELAX_TRACE", kSettingRefused}},
        RefusedCase{"two_values_for_one_late_channel", "PELAX_FAULTS=late:1:100,late:1:200 ",
            "--cansequence send,receive", {"'late:1:200': channel 1 has a late: fault", kSettingRefused}},
        RefusedCase{"no_such_interface", "PELAX_FAULTS=InitCAN:1=12 ", "--rates 500,125",
            {"traffic_check: could not start: can1: PELAX_InitCAN refused: code 12 (no such network interface); "
             "nothing was checked"}},
        RefusedCase{"no_can_sockets_on_both", "PELAX_FAULTS=OpenCAN=13 ", "--rates 500",
            {"could not start: can0: PELAX_OpenCAN refused: code 13 (no CAN sockets in the kernel); "
             "can1: PELAX_OpenCAN refused: code 13 (no CAN sockets in the kernel)"}},
        RefusedCase{"no_such_interface_for_a_role", "PELAX_FAULTS=InitCAN:0=12 ", "--canfdtest host,dut",
            {"could not start: can0: PELAX_InitCAN refused: code 12 (no such network interface)"}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Every code is said in words: in the device line, the rate's line,
// beneath the table, in the JSON report (its reasons and its "codes") and in
// the JUnit message.
TEST(TrafficCheck, CodesAreSaidInWordsEverywhere) {
    const std::string json = temp_path("codes.json");
    const std::string junit = temp_path("codes.xml");
    const CheckRun run = run_check("--rates 500 --seconds 1 --json '" + json + "' --junit '" + junit + "'",
        "ReadErrorInfo:1=5,CloseCAN:0=10,ReadBoardInfo=4");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("device: unknown (its board information could not be read: code 4 (no such channel))"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("can0 did not close: code 10 (already initialised, open or started)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("error counters of can1 could not be read: code 5 (null pointer)"), std::string::npos)
        << run.out;
    // The footnote follows the table and the load rows a busy host adds to it.
    EXPECT_TRUE(std::regex_search(run.out,
        std::regex(" FAIL\n( +[0-9]+ load [^\n]+ asked\n)*code 5: null pointer\ncode 10: already initialised, open or "
                   "started\n")))
        << "the table's footnote\n"
        << run.out;
    if (have_python()) {
        const std::string check =
            "python3 -c 'import json, sys, xml.etree.ElementTree as E\n"
            "d = json.load(open(sys.argv[1]))\n"
            "assert d[\"codes\"] == {\"4\": \"no such channel\", \"5\": \"null pointer\", "
            "\"10\": \"already initialised, open or started\"}, d[\"codes\"]\n"
            "assert d[\"device\"][\"board_code\"] == 4\n"
            "assert \"can0 did not close: code 10 (already initialised, open or started)\" in "
            "d[\"rates\"][0][\"reasons\"]\n"
            "f = E.parse(sys.argv[2]).getroot().find(\"testcase/failure\")\n"
            "assert \"code 5 (null pointer)\" in f.get(\"message\"), f.get(\"message\")\n"
            "' '" +
            json + "' '" + junit + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << read_file(json) << read_file(junit);
    }
    std::remove(json.c_str());
    std::remove(junit.c_str());
}

// A rate whose bring-up was refused sent nothing and was asked no load:
// beneath its table only what its code means, in both kinds of check.
TEST(TrafficCheck, ARefusedRateShowsItsCodeBeneathTheTableAndNoLoad) {
    for (const char* mode : {"", "--canfdtest host,dut "}) {
        const CheckRun run = run_check(std::string(mode) + "--rates 500 --seconds 1", "InitCAN:0=9");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(" FAIL\ncode 9: bit rate or sample point not possible\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" load "), std::string::npos) << run.out;
    }
}

// A count wider than its column widens the column, never cut to a figure
// that looks exact: every frame arriving twice gives more than 999
// duplicates in a second, the figure the reason gives, under its heading.
TEST(TrafficCheck, ACountWiderThanItsColumnWidensItAndIsGivenInFull) {
    // Three seconds: more than 999 duplicates even on a host that keeps a
    // third of the load asked.
    const CheckRun run = run_check("--rates 500 --seconds 3", "duplicate:0:1");
    EXPECT_EQ(run.status, 1) << run.out;
    const size_t reason = run.out.find(" frames duplicated can1->can0");
    ASSERT_NE(reason, std::string::npos) << run.out;
    const size_t figure = run.out.rfind(' ', reason - 1) + 1;
    const std::string duplicates = run.out.substr(figure, reason - figure);
    EXPECT_GE(std::atol(duplicates.c_str()), 1000) << run.out;
    const auto line_from = [&](const std::string& start) {
        const size_t at = run.out.find(start);
        return at == std::string::npos ? std::string() : run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    };
    // The text of a line's n-th field (from 0) and the column it ends at.
    const auto field_of = [](const std::string& line, int n) {
        size_t end = 0;
        size_t begin = 0;
        for (int i = 0; i <= n; ++i) {
            begin = line.find_first_not_of(' ', end);
            end = std::min(line.find(' ', begin), line.size());
        }
        return std::pair{line.substr(begin, end - begin), end};
    };
    const std::string heading = line_from("\nkbit/s ");
    const std::string row = line_from("\n   500 ");
    // kbit/s, sent, sent, lost, dup: the figure stands under its heading.
    const auto [dup_heading, heading_end] = field_of(heading, 6);  // "sent 0>1" is two words
    const auto [dup_figure, figure_end] = field_of(row, 4);
    EXPECT_EQ(dup_heading, "dup") << heading;
    EXPECT_EQ(dup_figure, duplicates) << row;
    EXPECT_EQ(figure_end, heading_end) << heading << "\n" << row;
}

// Ctrl-C at a terminal ends the rate under way, closes everything, prints
// the partial table and exits 130.
TEST(TrafficCheck, CtrlCEndsTheRateAndPrintsThePartialTable) {
    pty::Session pty({TRAFFIC_CHECK_PATH, "--rates", "500,1000", "--seconds", "60"}, {});
    std::this_thread::sleep_for(1s);
    pty.type("\x03");
    const auto status = pty.wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << pty.output();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 130);
    const std::string screen = pty.output();
    EXPECT_NE(screen.find("  500 kbit/s:"), std::string::npos) << screen;
    const size_t line = screen.find("  500 kbit/s:");
    const std::string rate_line = screen.substr(line, screen.find('\n', line) - line);
    // One reason says it; frames still on their way are not lost.
    EXPECT_NE(rate_line.find("FAIL: interrupted"), std::string::npos) << rate_line;
    EXPECT_EQ(count_of(rate_line, "interrupted"), 1u) << rate_line;
    EXPECT_EQ(rate_line.find("lost"), std::string::npos) << rate_line;
    EXPECT_EQ(rate_line.find("drained"), std::string::npos) << rate_line;
    EXPECT_EQ(screen.find(" 1000 kbit/s:"), std::string::npos) << "no rate starts after Ctrl-C\n" << screen;
    EXPECT_NE(screen.find("kbit/s sent 0>1"), std::string::npos) << "the table\n" << screen;
}

// Which device ran is the first thing said; a device of another type than
// the one expected is refused before anything is checked, and leaves no
// report behind, not even an earlier one.
TEST(TrafficCheck, NamesTheDeviceFirstAndRefusesAnUnexpectedOne) {
    const CheckRun run = run_check("--rates 125 --seconds 1");
    EXPECT_EQ(
        run.out.rfind("device: Virtual CAN bus, 2 channels, serial VCAN0000000001, channels can0 and can1\n", 0), 0u)
        << run.out;
    const std::string json = temp_path("stale.json");
    std::ofstream(json) << "{\"rates\": [], \"stale\": true}\n";
    const CheckRun refused = run_check("--rates 125 --seconds 1 --expect-hardware SocketCAN --json '" + json + "'");
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("not the expected 'SocketCAN'"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("kbit/s:"), std::string::npos) << refused.out;
    EXPECT_FALSE(std::ifstream(json).good()) << "the earlier report is still there";
    const CheckRun expected = run_check("--rates 125 --seconds 1 --expect-hardware 'Virtual CAN bus, 2 channels'");
    EXPECT_EQ(expected.status, status_passing_but_for_the_host(expected.out)) << expected.out;
}

// Report paths are checked before the first rate: the same file for both,
// a FIFO (which would hold the check until somebody reads it) and a folder
// that does not exist are refused at once.
TEST(TrafficCheck, ReportPathsThatCannotWorkAreRefusedBeforeTheFirstRate) {
    const std::string fifo = temp_path("report_fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string json = temp_path("both.json");
    for (const auto& [arguments, mentions] :
        {std::pair{"--json '" + json + "' --junit '" + json + "'", std::string("the same file")},
            std::pair{"--json '" + fifo + "'", std::string("is not a regular file")},
            std::pair{std::string("--junit /nonexistent/folder/j.xml"), std::string("cannot write in the folder")}}) {
        const CheckRun run = run_check("--rates 125 --seconds 1 " + arguments);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(mentions), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("kbit/s:"), std::string::npos) << "a rate ran first\n" << run.out;
    }
    unlink(fifo.c_str());
}

// One file named twice, by the two reports or by a report and the virtual
// device's bus log or trace, is refused before the first rate, whether it
// exists or not: the spellings are resolved, not compared.
TEST(TrafficCheck, OneFileNamedTwiceIsRefusedBeforeTheFirstRate) {
    const std::string folder = temp_path("named_twice");
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir '" + folder + "'").c_str()), 0);
    const struct {
        std::string environment;
        std::string arguments;
        std::string mentions;
    } cases[] = {
        {"", "--json a.json --junit ./a.json", "--json and --junit"},
        {"", "--json a.json --junit '" + folder + "/a.json'", "--json and --junit"},
        {"", "--json a.json --junit ../" + folder.substr(folder.rfind('/') + 1) + "/a.json", "--json and --junit"},
        {"PELAX_BUS_LOG=r.json", "--json r.json", "--json and PELAX_BUS_LOG"},
        {"PELAX_TRACE=./t.xml", "--junit t.xml", "--junit and PELAX_TRACE"},
    };
    for (const bool exists : {false, true}) {
        if (exists) {
            ASSERT_EQ(std::system(("cd '" + folder + "' && echo old | tee a.json r.json t.xml >/dev/null").c_str()), 0);
        }
        for (const auto& c : cases) {
            const std::string out = folder + ".out";
            const std::string command = "cd '" + folder + "' && " + c.environment + " '" + TRAFFIC_CHECK_PATH +
                                        "' --rates 125 --seconds 1 " + c.arguments + " > '" + out + "' 2>&1";
            const int status = std::system(command.c_str());
            const std::string printed = read_file(out);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command << "\n" << printed;
            EXPECT_NE(printed.find(c.mentions + " name the same file"), std::string::npos) << command << "\n"
                                                                                           << printed;
            EXPECT_EQ(printed.find("kbit/s:"), std::string::npos) << "a rate ran first\n" << printed;
            std::remove(out.c_str());
        }
        if (exists) {
            EXPECT_EQ(read_file(folder + "/a.json"), "old\n") << "a refused run touched the file";
        }
    }
    ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// Frames that take 1.5 s (a slow bridge) but arrive within the drain's
// bound are no loss; and when a bound that is too short leaves them on
// their way, the next rate counts them as late from the earlier rate, not
// as its own duplicates or reordered frames.
TEST(TrafficCheck, LateFramesAreWaitedForAndNeverCountAgainstTheNextRate) {
    const CheckRun waited = run_check("--rates 500 --seconds 1", "late:1:1500");
    EXPECT_EQ(waited.status, status_passing_but_for_the_host(waited.out)) << waited.out;
    EXPECT_TRUE(passed_but_for_the_host(waited.out, std::regex("500 kbit/s: [0-9]+ and [0-9]+ frames sent")))
        << waited.out;

    const std::string json = temp_path("late.json");
    const CheckRun sweep =
        run_check("--rates 500,1000 --seconds 1 --drain-seconds 1 --json '" + json + "'", "late:1:1500");
    EXPECT_EQ(sweep.status, 1) << sweep.out;
    for (const char* never : {"duplicated", "out of order", "failed the check"}) {
        EXPECT_EQ(sweep.out.find(never), std::string::npos) << never << "\n" << sweep.out;
    }
    if (have_python()) {
        const std::string check =
            "python3 -c 'import json, sys\n"
            "r = json.load(open(sys.argv[1]))[\"rates\"]\n"
            "assert r[0][\"directions\"][0][\"late_from_earlier_rate\"] == 0, r[0]\n"
            "assert r[1][\"directions\"][0][\"late_from_earlier_rate\"] > 0, r[1]\n"
            "assert all(d[\"duplicated\"] == 0 and d[\"reordered\"] == 0 for x in r for d in x[\"directions\"])\n"
            "' '" +
            json + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << read_file(json);
    }
    std::remove(json.c_str());
}

// Every frame arrives twice: every copy is counted, the last frame's too
// (the drain waits a little after the last frame for copies that follow).
// A receiver that falls behind (a busy host) fills can1's receive FIFO,
// whose overruns each lose one copy: every copy that reached the FIFO is
// counted all the same, once as received and once more as a duplicate.
TEST(TrafficCheck, EveryDuplicateIsCountedTheLastFramesToo) {
    const std::string json = temp_path("duplicates.json");
    const CheckRun run = run_check("--rates 500 --seconds 1 --json '" + json + "'", "duplicate:1:1");
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string report = read_file(json);
    const auto figure = [&](const std::string& name, size_t from) {
        const size_t at = report.find("\"" + name + "\": ", from);
        return at == std::string::npos ? -1 : std::atol(report.c_str() + at + name.size() + 4);
    };
    const size_t from = report.find("{\"from\": \"can0\"");
    const size_t can1 = report.find("{\"name\": \"can1\"");
    ASSERT_NE(from, std::string::npos) << report;
    ASSERT_NE(can1, std::string::npos) << report;
    const long sent = figure("sent", from);
    const long received = figure("received", from);
    const long duplicated = figure("duplicated", from);
    const long overruns = figure("overruns", can1);
    ASSERT_GT(sent, 0) << report;
    ASSERT_GE(overruns, 0) << report;
    // Copies that reached can1: two of each frame sent, less the overruns.
    EXPECT_EQ(received + duplicated, 2 * sent - overruns) << report;
    EXPECT_EQ(received + figure("lost", from), sent) << report;
    EXPECT_GT(duplicated, 0) << report;
    const auto frames = [](long n) { return std::to_string(n) + (n == 1 ? " frame " : " frames "); };
    EXPECT_NE(run.out.find(frames(duplicated) + "duplicated can0->can1"), std::string::npos) << run.out;
    if (overruns > 0) {
        EXPECT_NE(run.out.find(frames(overruns) + "overrun on can1"), std::string::npos) << run.out;
    }
    std::remove(json.c_str());
}

// Output that could not be written is never a silent success; closed
// standard descriptors at start are opened on /dev/null first.
TEST(TrafficCheck, OutputThatCannotBeWrittenEndsWithStatusOne) {
    const std::string err = temp_path("output_err");
    const std::string report = temp_path("output_report.json");
    const std::string check = std::string("'") + TRAFFIC_CHECK_PATH + "' --rates 125,250 --seconds 1";
    const struct {
        const char* name;
        std::string command;
        int status;
    } cases[] = {
        {"full_disk", check + " > /dev/full 2> '" + err + "'", 1},
        {"closed_pipe_with_sigpipe_ignored",
            "set -o pipefail; trap '' PIPE; " + check + " 2> '" + err + "' | head -c 10 > /dev/null", 1},
        // Nothing can be seen but the report: its rates pass, or fail on
        // the host's pace alone.
        {"standard_descriptors_closed", check + " --json '" + report + "' >&- 2>&-", 0},
    };
    const std::string script = temp_path("output_case.sh");
    for (const auto& c : cases) {
        std::ofstream(script) << c.command << "\n";
        const int status = std::system(("bash '" + script + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(WEXITSTATUS(status), status_passing_but_for_the_host_in_report(read_file(report)))
                << c.name << "\n"
                << read_file(report);
            std::remove(report.c_str());
        } else {
            EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        }
        if (c.status == 1) {
            EXPECT_NE(read_file(err).find("some of the output could not be written"), std::string::npos) << c.name;
        }
        std::remove(err.c_str());
    }
    std::remove(script.c_str());
}

// A reader of the output that goes away (| head) ends the check as SIGTERM
// does: the channels closed and the library let go first (the SocketCAN
// library puts its interfaces back then), the report written, and the
// process ended by SIGPIPE, as the shell expects.
TEST(TrafficCheck, AReaderThatGoesAwayEndsItAfterEverythingIsClosed) {
    const std::string trace = temp_path("sigpipe_trace");
    const std::string json = temp_path("sigpipe.json");
    const std::string script = temp_path("sigpipe.sh");
    std::remove(trace.c_str());
    std::remove(json.c_str());
    std::ofstream(script) << "set -o pipefail; PELAX_TRACE='" << trace << "' '" << TRAFFIC_CHECK_PATH
                          << "' --rates 125,250 --seconds 2 --json '" << json
                          << "' 2>/dev/null | head -c 10 > /dev/null\n";
    const int status = std::system(("bash '" + script + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    const std::string calls = read_file(trace);
    EXPECT_NE(calls.find("PELAX_CloseDevice(1,0) = 0"), std::string::npos)
        << calls.substr(calls.size() > 2000 ? calls.size() - 2000 : 0);
    EXPECT_NE(calls.find("PELAX_LibraryDeinit(1) = 0"), std::string::npos);
    EXPECT_NE(read_file(json).find("\"interrupted\": true"), std::string::npos) << "the report is written";
    for (const std::string& path : {trace, json, script}) std::remove(path.c_str());
}

// The first reason is the cause; what follows from it is folded under it.
TEST(TrafficCheck, AFailNamesTheCauseFirst) {
    const struct {
        const char* faults;
        const char* first;
    } cases[] = {
        {"unplugged", "FAIL: no acknowledgement: TEC 128 on can0 (following from it: "},
        {"bit-errors:1", "FAIL: bus-off "},
        {"Receive:1=16,drop:1:50", "FAIL: PELAX_Receive on can1 failed: code 16"},
    };
    for (const auto& c : cases) {
        const CheckRun run = run_check("--rates 500 --seconds 1", c.faults);
        EXPECT_EQ(run.status, 1) << run.out;
        const size_t second = run.out.find('\n') + 1;
        const std::string line = run.out.substr(second, run.out.find('\n', second) - second);
        // A busy host that did not keep the load is named first of all; the
        // device's own cause comes first of the rest.
        EXPECT_NE(without_pace_reasons(line).find(std::string("frames sent, ") + c.first), std::string::npos)
            << c.faults << ": " << line;
    }
}

// A check stopped for half its time (Ctrl-Z and fg, SIGSTOP and SIGCONT)
// did not send the load asked: it fails and says so, the frames it fell
// behind on counted as due.
TEST(TrafficCheck, AHostThatFellBehindFailsOnTheLoadItDidNotKeep) {
    const std::string json = temp_path("stopped.json");
    pty::Session pty({TRAFFIC_CHECK_PATH, "--rates", "500", "--seconds", "4", "--json", json}, {});
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(kill(pty.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(kill(pty.pid(), SIGCONT), 0);
    const auto status = pty.wait_exit(60s);
    ASSERT_TRUE(status.has_value()) << pty.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << pty.output();
    EXPECT_NE(pty.output().find("asked can0->can1: the host fell behind"), std::string::npos) << pty.output();
    EXPECT_NE(pty.output().find("   500 load can0->can1 "), std::string::npos) << pty.output();
    if (!have_python()) GTEST_SKIP() << "python3 not installed: the report is not parsed";
    const std::string check =
        "python3 -c 'import json, sys\n"
        "r = json.load(open(sys.argv[1]))[\"rates\"][0]\n"
        "for d in r[\"directions\"]:\n"
        "    assert d[\"due\"] == d[\"sent\"] + d[\"behind_due\"] and d[\"behind_due\"] > d[\"sent\"] / 4, d\n"
        "    assert d[\"load\"] < 0.9 * d[\"load_asked\"], d\n"
        "assert not r[\"pass\"]\n"
        "' '" +
        json + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_file(json);
    std::remove(json.c_str());
}

// Ctrl-S on the terminal stops the bar, never the check: the rate is
// checked for its whole time and every frame due is sent.
TEST(TrafficCheck, AStoppedTerminalDoesNotShortenTheCheck) {
    const std::string json = temp_path("ctrl_s.json");
    pty::Session pty({TRAFFIC_CHECK_PATH, "--rates", "125", "--seconds", "4", "--json", json}, {});
    std::this_thread::sleep_for(500ms);
    pty.type("\x13");
    std::this_thread::sleep_for(3500ms);
    pty.type("\x11");
    const auto status = pty.wait_exit(60s);
    ASSERT_TRUE(status.has_value()) << pty.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == status_passing_but_for_the_host(pty.output()))
        << pty.output();
    const std::string report = read_file(json);
    const size_t checked = report.find("\"checked_s\": ");
    ASSERT_NE(checked, std::string::npos) << report;
    EXPECT_GE(std::atof(report.c_str() + checked + 13), 3.9) << report;
    // 125 kbit/s, half the bus both ways: about 130 frames a second each way.
    // A check held by the stopped terminal would send about 65 in the half
    // second before Ctrl-S; a busy host that keeps half the load sends 260.
    const size_t sent = report.find("\"sent\": ");
    ASSERT_NE(sent, std::string::npos);
    EXPECT_GE(std::atol(report.c_str() + sent + 8), 4 * 65) << report;
    std::remove(json.c_str());
}

// Piped, the check says how far it is at least every 10 s, so that a CI
// job that kills on silence sees it live.
TEST(TrafficCheck, PipedItPrintsAProgressLineEveryTenSeconds) {
    const CheckRun run = run_check("--rates 125 --seconds 12");
    EXPECT_EQ(run.status, status_passing_but_for_the_host(run.out)) << run.out;
    EXPECT_NE(run.out.find("  125 kbit/s: 8"), std::string::npos) << run.out;  // about 83 % done at 10 s
    EXPECT_NE(run.out.find("% done, "), std::string::npos) << run.out;
}

// SIGTERM ends the check by that signal, as a supervisor expects, after the
// channels are closed and the report is written.
TEST(TrafficCheck, SigtermEndsItByTheSignalWithTheReportWritten) {
    const std::string json = temp_path("term.json");
    std::remove(json.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execl(TRAFFIC_CHECK_PATH, TRAFFIC_CHECK_PATH, "--rates", "125,250", "--seconds", "30", "--json", json.c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(1500ms);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string report = read_file(json);
    EXPECT_NE(report.find("\"interrupted\": true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"reasons\": [\"interrupted\"]"), std::string::npos) << report;
    std::remove(json.c_str());
}

}  // namespace
