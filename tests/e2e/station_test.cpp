// traffic_check --devices on several virtual devices at once: a fault on one
// device fails that device alone, a device missing never passes, `all`
// finds what the library offers, and a signal ends every device's rate with
// every device closed and the reports written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "e2e/check_run.h"
#include "support/pace_verdict.h"
#include "support/read_file.h"

namespace {

using namespace std::chrono_literals;

// Three devices, every 20th frame to device 1's second channel lost: device
// 1 fails with that reason, the others pass (or fail on the host's pace
// alone), each in its own line, table, JSON record and JUnit testsuite.
TEST(Station, AFaultOnOneDeviceFailsThatDeviceAlone) {
    const std::string json = temp_path("station.json");
    const std::string junit = temp_path("station.xml");
    // Device 1 sits between two devices that get no fault, so a loss charged to a neighbour on
    // either side would show. Two rates make two lines, two JSON records and two test cases per
    // device to compare.
    const CheckRun run = run_check_in("PELAX_VIRTUAL_DEVICES=3 PELAX_FAULTS=drop:1:20@1 ",
        "--devices all --expect-devices 3 --rates 250,500 --seconds 1 --drain-seconds 1 --json '" + json +
            "' --junit '" + junit + "'");
    EXPECT_EQ(run.status, 1) << run.out;
    // The serial ends in the index plus one, so device 0 must show VCAN0000000001 and device 2
    // VCAN0000000003.
    for (int index = 0; index < 3; ++index) {
        const std::string serial = "serial VCAN000000000" + std::to_string(index + 1);
        EXPECT_NE(run.out.find("device " + std::to_string(index) + ": Virtual CAN bus, 2 channels, " + serial),
            std::string::npos)
            << run.out;
    }
    // The exit status is already 1 because of device 1, so it says nothing about the other two.
    // Their verdict is taken from their own lines, where -1 means a failure that the host's pace
    // does not explain. Two newlines are one line for each rate.
    for (const int healthy : {0, 2}) {
        const std::string lines = device_rate_lines(run.out, healthy);
        EXPECT_NE(status_passing_but_for_the_host(lines), -1) << "device " << healthy << ":\n" << run.out;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << run.out;
    }
    // Channels are numbered on across the devices, two to each: the second channel of device 1 is
    // 1 * 2 + 1 = can3, so the lost frames are those from can2 to can3. The dot does not match a
    // newline, which keeps the rate, FAIL and the reason on one line.
    const std::string faulty = device_rate_lines(run.out, 1);
    EXPECT_EQ(std::count(faulty.begin(), faulty.end(), '\n'), 2) << run.out;
    EXPECT_TRUE(std::regex_search(faulty, std::regex("250 kbit/s: .*FAIL: .*[0-9]+ frames? lost can2->can3")))
        << run.out;
    EXPECT_TRUE(std::regex_search(faulty, std::regex("500 kbit/s: .*FAIL: .*[0-9]+ frames? lost can2->can3")))
        << run.out;
    // The fault hits one receiving channel only, so the opposite direction must not be named at
    // all.
    EXPECT_EQ(faulty.find("can3->can2"), std::string::npos) << run.out;

    // The checks of the printed output have already run by here, and a failure among them still
    // counts; only the parsing of the reports is skipped.
    if (!have_python()) GTEST_SKIP() << "python3 not installed: the reports are not parsed";
    // The script stands in single quotes for the shell, so it may use only double quotes itself,
    // and the path comes in as an argument. A failed assert makes python exit with a non-zero
    // status, which the call below sees. For the healthy devices the reasons may be an empty list:
    // all() is then true, so a passing rate is accepted too.
    const std::string check_json =
        "python3 -c 'import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "s = d[\"station\"]\n"
        "assert s[\"devices_expected\"] == 3 and s[\"devices_answered\"] == 3 and s[\"pass\"] is False, s\n"
        "devices = d[\"devices\"]\n"
        "assert [x[\"index\"] for x in devices] == [0, 1, 2], devices\n"
        "for x in devices:\n"
        "    r = x[\"report\"]\n"
        "    assert r[\"device\"][\"serial\"] == \"VCAN000000000%d\" % (x[\"index\"] + 1), r[\"device\"]\n"
        "    assert [rate[\"kbit\"] for rate in r[\"rates\"]] == [250, 500]\n"
        "    for rate in r[\"rates\"]:\n"
        "        lost = [dd[\"lost\"] for dd in rate[\"directions\"]]\n"
        "        if x[\"index\"] == 1:\n"
        "            assert lost[0] > 0 and lost[1] == 0 and not rate[\"pass\"], rate\n"
        "            assert any(\"lost can2->can3\" in reason for reason in rate[\"reasons\"]), rate[\"reasons\"]\n"
        "        else:\n"
        "            assert lost == [0, 0] and all(dd[\"duplicated\"] == 0 for dd in rate[\"directions\"]), rate\n"
        "            assert all(\"the host fell behind\" in reason for reason in rate[\"reasons\"]), rate\n"
        "assert devices[1][\"pass\"] is False\n"
        "' '" +
        json + "'";
    EXPECT_EQ(std::system(check_json.c_str()), 0) << read_file(json);
    // An XML attribute is text, hence "2" and not 2: one failure for each of the two rates. A test
    // case of device 1 without a failure element also ends the script with an error, since find()
    // then gives None.
    const std::string check_junit =
        "python3 -c 'import sys, xml.etree.ElementTree as E\n"
        "root = E.parse(sys.argv[1]).getroot()\n"
        "assert root.tag == \"testsuites\", root.tag\n"
        "suites = root.findall(\"testsuite\")\n"
        "assert [s.get(\"name\") for s in suites] == [\"VCAN0000000001\", \"VCAN0000000002\", \"VCAN0000000003\"]\n"
        "faulty = suites[1]\n"
        "assert faulty.get(\"failures\") == \"2\"\n"
        "assert all(\"lost can2->can3\" in c.find(\"failure\").get(\"message\") for c in "
        "faulty.findall(\"testcase\"))\n"
        "for s in (suites[0], suites[2]):\n"
        "    for c in s.findall(\"testcase\"):\n"
        "        f = c.find(\"failure\")\n"
        "        assert f is None or \"the host fell behind\" in f.get(\"message\"), f.get(\"message\")\n"
        "' '" +
        junit + "'";
    EXPECT_EQ(std::system(check_junit.c_str()), 0) << read_file(junit);
    std::remove(json.c_str());
    std::remove(junit.c_str());
}

// Which devices a station finds, and whether it may pass: a device named
// that the library does not offer, or fewer devices than expected, fails
// the station (status 1) with its own reason, the others still checked.
struct DevicesCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    const char* offered;  // PELAX_VIRTUAL_DEVICES
    const char* arguments;
    std::vector<int> checked;  // the devices with rate lines
    const char* reason;        // in the output; empty: the station passes (or fails on the host's pace alone)
    friend void PrintTo(const DevicesCase& c, std::ostream* os) { *os << c.name; }
};

class StationDevices : public testing::TestWithParam<DevicesCase> {};

TEST_P(StationDevices, AreFoundAndCounted) {
    const DevicesCase& c = GetParam();
    const CheckRun run = run_check_in(
        std::string("PELAX_VIRTUAL_DEVICES=") + c.offered + " ", std::string(c.arguments) + " --rates 125 --seconds 1");
    // Goes one past the three devices offered at most, and so covers device 3, which one case
    // names in vain. The comparison works both ways: a checked device without lines fails, and so
    // does an unchecked one with lines.
    for (int index = 0; index < 4; ++index) {
        const bool checked = std::find(c.checked.begin(), c.checked.end(), index) != c.checked.end();
        EXPECT_EQ(!device_rate_lines(run.out, index).empty(), checked) << "device " << index << "\n" << run.out;
    }
    std::string rate_lines;
    for (const int index : c.checked) rate_lines += device_rate_lines(run.out, index);
    // With no device checked there are no lines to judge, so 1 merely stands in to get past the -1
    // check. Such a case needs a reason, as the status is then compared with 1 below.
    const int passing = c.checked.empty() ? 1 : status_passing_but_for_the_host(rate_lines);
    EXPECT_NE(passing, -1) << run.out;
    if (*c.reason == '\0') {
        EXPECT_EQ(run.status, passing) << run.out;
    } else {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.reason << "\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StationDevices,
    testing::Values(DevicesCase{"AllFindsEveryDeviceOffered", "3", "--devices all", {0, 1, 2}, ""},
        DevicesCase{"AllWithAsManyAsExpected", "2", "--devices all --expect-devices 2", {0, 1}, ""},
        DevicesCase{
            "AllWithOneMissing", "2", "--devices all --expect-devices 3", {0, 1}, "3 devices expected, 2 answered"},
        DevicesCase{"ANamedDeviceNotOffered", "2", "--devices 0,3", {0},
            "device 3: the device could not be opened: code 3 (no such device)"},
        DevicesCase{"ASubsetInTheOrderNamed", "3", "--devices 2,0", {0, 2}, ""},
        DevicesCase{
            "OneMissingOfTheNamed", "1", "--devices 0,1 --expect-devices 2", {0}, "2 devices expected, 1 answered"},
        DevicesCase{"NotTheExpectedHardware", "2", "--devices all --expect-hardware Other", {},
            "device 1: the device is not the expected 'Other'; it is not checked"}),
    [](const testing::TestParamInfo<DevicesCase>& info) { return std::string(info.param.name); });

// SIGTERM or Ctrl-C in the middle of a station's rate ends every device's
// rate: each device closed (the trace's last calls), the library ended, the
// report written, and the process ended by SIGTERM, or with 130 after
// Ctrl-C, as for one device.
class StationEnded : public testing::TestWithParam<int> {};

TEST_P(StationEnded, EveryDevicesRateEndsWithEverythingClosed) {
    const int signal_sent = GetParam();
    const std::string json = temp_path("station_end.json");
    const std::string trace = temp_path("station_end.trace");
    std::remove(json.c_str());
    std::remove(trace.c_str());
    // Started directly, because the test needs the child's pid to signal it and its raw wait
    // status to tell death by a signal from an ordinary exit.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A signal ignored in the parent stays ignored across exec, so both are set back to their
        // default before the program starts.
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        setenv("PELAX_VIRTUAL_DEVICES", "2", 1);
        setenv("PELAX_TRACE", trace.c_str(), 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execl(TRAFFIC_CHECK_PATH, TRAFFIC_CHECK_PATH, "--devices", "all", "--rates", "125,250", "--seconds", "30",
            "--json", json.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves out the exit handlers and the buffered
        // output that the child copied from the test process.
        _exit(127);
    }
    // Well inside the 30 s of the first rate, so 250 kbit/s has not begun when the signal arrives.
    std::this_thread::sleep_for(1500ms);
    kill(child, signal_sent);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit with 128 + 15 = 143 would not do here: the process must really die of SIGTERM. After
    // SIGINT it must exit by itself, with 128 + 2 = 130.
    if (signal_sent == SIGTERM) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    }
    const std::string log = read_file(trace);
    // Two devices with two channels each make four channel closes, then two device closes and one
    // library end. The result is part of the text searched for, so a call that returned an error
    // does not match. The order of the calls is not checked.
    for (const char* call : {"PELAX_CloseCAN(1,0,0) = 0", "PELAX_CloseCAN(1,0,1) = 0", "PELAX_CloseCAN(1,1,0) = 0",
             "PELAX_CloseCAN(1,1,1) = 0", "PELAX_CloseDevice(1,0) = 0", "PELAX_CloseDevice(1,1) = 0",
             "PELAX_LibraryDeinit(1) = 0"}) {
        EXPECT_NE(log.find(call), std::string::npos) << call << "\n"
                                                     << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    }
    const std::string report = read_file(json);
    size_t interrupted = 0;
    for (size_t at = report.find("\"reasons\": [\"interrupted\"]"); at != std::string::npos;
         at = report.find("\"reasons\": [\"interrupted\"]", at + 1)) {
        ++interrupted;
    }
    // One interrupted rate for each of the two devices. The closing bracket in the search text
    // means that a rate with a further reason is not counted.
    EXPECT_EQ(interrupted, 2u) << report;
    std::remove(json.c_str());
    std::remove(trace.c_str());
}

// Any signal but SIGTERM gets the name CtrlC, so a third one needs a name of its own: test names
// must not repeat.
INSTANTIATE_TEST_SUITE_P(Signals, StationEnded, testing::Values(SIGTERM, SIGINT),
    [](const testing::TestParamInfo<int>& info) { return std::string(info.param == SIGTERM ? "Sigterm" : "CtrlC"); });

}  // namespace
