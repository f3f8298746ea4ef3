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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_session/pty_session.h"
#include "support/read_file.h"

namespace {

using namespace std::chrono_literals;

struct CheckRun {
    int status = -1;
    std::string out;
};

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "traffic_check_" + name + "_" + std::to_string(getpid());
}

CheckRun run_check(const std::string& arguments, const std::string& faults = "") {
    const std::string out = temp_path("out");
    const std::string command = (faults.empty() ? std::string() : "PELAX_FAULTS='" + faults + "' ") + "'" +
                                TRAFFIC_CHECK_PATH + "' " + arguments + " > '" + out + "' 2>&1 < /dev/null";
    CheckRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out);
    std::remove(out.c_str());
    return run;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

bool have_python() { return std::system("command -v python3 > /dev/null 2>&1") == 0; }

TEST(TrafficCheck, AHealthyBusPassesAtEveryMenuRateAndTheReportsParse) {
    const std::string json = temp_path("report.json");
    const std::string junit = temp_path("junit.xml");
    const CheckRun run = run_check("--seconds 1 --json '" + json + "' --junit '" + junit + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* kbit : {"   10 kbit/s", "   20 kbit/s", "   50 kbit/s", "  100 kbit/s", "  125 kbit/s",
             "  250 kbit/s", "  500 kbit/s", "  800 kbit/s", " 1000 kbit/s"}) {
        EXPECT_NE(run.out.find(std::string(kbit) + ":"), std::string::npos) << kbit << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
    if (!have_python()) GTEST_SKIP() << "python3 not installed: the reports are not parsed";
    const std::string check_json =
        "python3 -c 'import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "r = d[\"rates\"]\n"
        "assert [x[\"kbit\"] for x in r] == [10, 20, 50, 100, 125, 250, 500, 800, 1000], r\n"
        "assert all(x[\"pass\"] and not x[\"reasons\"] for x in r)\n"
        "assert all(dd[\"sent\"] > 0 and dd[\"sent\"] == dd[\"received\"] and dd[\"lost\"] == 0 for x in r for dd in "
        "x[\"directions\"])\n"
        "assert d[\"board\"][\"can_Num\"] == 2 and d[\"board\"][\"str_hw_Type\"].startswith(\"Virtual CAN bus\")\n"
        "' '" +
        json + "'";
    EXPECT_EQ(std::system(check_json.c_str()), 0) << read_file(json);
    const std::string check_junit =
        "python3 -c 'import sys, xml.etree.ElementTree as E\n"
        "s = E.parse(sys.argv[1]).getroot()\n"
        "assert s.tag == \"testsuite\" and s.get(\"tests\") == \"9\" and s.get(\"failures\") == \"0\"\n"
        "c = s.findall(\"testcase\")\n"
        "assert len(c) == 9 and not any(x.find(\"failure\") is not None for x in c)\n"
        "' '" +
        junit + "'";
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
    const char* reason;
    std::vector<std::string> consequences;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class TrafficCheckFault : public testing::TestWithParam<FaultCase> {};

TEST_P(TrafficCheckFault, FailsWithItsOwnReason) {
    const FaultCase& c = GetParam();
    const std::string junit = temp_path("fault_junit.xml");
    const CheckRun run = run_check("--rates 500 --seconds 1 --junit '" + junit + "'", c.faults);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
    const std::vector<std::string> reasons = {"lost", "duplicated", "failed the check", "out of order", "bus-off",
        "no acknowledgement", "refused", "did not start", "transmitted ", "could not be read", "did not close",
        "went down", "nothing sent"};
    // The first line names the device, the second is the rate's.
    const size_t second = run.out.find('\n') + 1;
    const std::string line = run.out.substr(second, run.out.find('\n', second) - second);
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
            "frames failed the check (corrupted, or another sender on 0x120) can0->can1", {}},
        // One frame, then a transmit queue that takes no more: not
        // "nothing sent", and still a FAIL.
        FaultCase{"stalled_transmitter", "stall:0:1", "can0 transmitted 1 of ", {}},
        FaultCase{
            "error_counters_unreadable", "ReadErrorInfo=5", "error counters of can0 could not be read: code 5", {}},
        FaultCase{"unplugged", "unplugged", "no acknowledgement: TEC 128 on can0", {"lost", "transmitted "}},
        FaultCase{"faulty_transmitter", "bit-errors:1", "bus-off", {"lost", "no acknowledgement", "transmitted "}},
        FaultCase{"rate_refused", "InitCAN:0=9", "rate refused: code 9 on can0", {}},
        // Blamed on the rate whose channel it was, not on the next one.
        FaultCase{"close_failed", "CloseCAN:1=4", "can1 did not close: code 4", {}},
        FaultCase{"interface_went_down", "Transmit:1=15", "can1 went down", {"nothing sent"}},
        FaultCase{"start_failed", "OpenCAN:1=5", "can1 did not start: code 5", {}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(TrafficCheck, ADeviceThatDoesNotOpenOrABadOptionCannotStart) {
    const CheckRun no_device = run_check("--rates 500", "OpenDevice=3");
    EXPECT_EQ(no_device.status, 2) << no_device.out;
    EXPECT_NE(no_device.out.find("could not be opened: code 3"), std::string::npos) << no_device.out;
    const CheckRun bad = run_check("--load 0");
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_NE(bad.out.find("usage: traffic_check"), std::string::npos) << bad.out;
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
    EXPECT_EQ(expected.status, 0) << expected.out;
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

// Frames that take 1.5 s (a slow bridge) but arrive within the drain's
// bound are no loss; and when a bound that is too short leaves them on
// their way, the next rate counts them as late from the earlier rate, not
// as its own duplicates or reordered frames.
TEST(TrafficCheck, LateFramesAreWaitedForAndNeverCountAgainstTheNextRate) {
    const CheckRun waited = run_check("--rates 500 --seconds 1", "late:1:1500");
    EXPECT_EQ(waited.status, 0) << waited.out;
    EXPECT_NE(waited.out.find("500 kbit/s: "), std::string::npos) << waited.out;
    EXPECT_NE(waited.out.find("frames sent, PASS\n"), std::string::npos) << waited.out;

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
    const std::string check = std::string("'") + TRAFFIC_CHECK_PATH + "' --rates 125,250 --seconds 1";
    const struct {
        const char* name;
        std::string command;
        int status;
    } cases[] = {
        {"full_disk", check + " > /dev/full 2> '" + err + "'", 1},
        {"closed_pipe_with_sigpipe_ignored",
            "set -o pipefail; trap '' PIPE; " + check + " 2> '" + err + "' | head -c 10 > /dev/null", 1},
        {"standard_descriptors_closed", check + " >&- 2>&-", 0},
    };
    const std::string script = temp_path("output_case.sh");
    for (const auto& c : cases) {
        std::ofstream(script) << c.command << "\n";
        const int status = std::system(("bash '" + script + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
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
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << pty.output();
    const std::string report = read_file(json);
    const size_t checked = report.find("\"checked_s\": ");
    ASSERT_NE(checked, std::string::npos) << report;
    EXPECT_GE(std::atof(report.c_str() + checked + 13), 3.9) << report;
    // 125 kbit/s, half the bus both ways: about 130 frames a second each way.
    const size_t sent = report.find("\"sent\": ");
    ASSERT_NE(sent, std::string::npos);
    EXPECT_GE(std::atol(report.c_str() + sent + 8), 4 * 120) << report;
    std::remove(json.c_str());
}

// Piped, the check says how far it is at least every 10 s, so that a CI
// job that kills on silence sees it live.
TEST(TrafficCheck, PipedItPrintsAProgressLineEveryTenSeconds) {
    const CheckRun run = run_check("--rates 125 --seconds 12");
    EXPECT_EQ(run.status, 0) << run.out;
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
