// traffic_check's link test roles on the virtual device: the echo test's
// host against the bus's echo node and against its own device under test on
// the other channel, the sequence test sent and received, each fault failing
// with its reason, and the bus log (every frame on the bus, with its sender)
// agreeing with what the verdict counted.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_session/pty_session.h"
#include "support/pace_verdict.h"
#include "support/read_file.h"

namespace {

using namespace std::chrono_literals;

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "link_test_" + name + "_" + std::to_string(getpid());
}

struct LinkRun {
    int status = -1;
    std::string out;
    std::string bus_log;
};

LinkRun run_check(const std::string& environment, const std::string& arguments) {
    const std::string out = temp_path("out");
    const std::string log = temp_path("bus.log");
    std::remove(log.c_str());
    const std::string command = "PELAX_BUS_LOG='" + log + "' " + environment + " '" + TRAFFIC_CHECK_PATH + "' " +
                                arguments + " > '" + out + "' 2>&1 < /dev/null";
    LinkRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out);
    run.bus_log = read_file(log);
    std::remove(out.c_str());
    std::remove(log.c_str());
    return run;
}

// The bus log's frames of one sender ("can0", "can2": the echo node) and
// identifier, as their data in hex.
std::vector<std::string> frames_on(const std::string& log, const std::string& sender, const std::string& id) {
    std::vector<std::string> data;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, interface, frame;
        if (!(fields >> time >> interface >> frame) || interface != sender) continue;
        const size_t hash = frame.find('#');
        if (hash != std::string::npos && frame.substr(0, hash) == id) data.push_back(frame.substr(hash + 1));
    }
    return data;
}

uint64_t figure(const std::string& out, const std::string& before) {
    const size_t at = out.find(before);
    return at == std::string::npos ? UINT64_MAX : std::strtoull(out.c_str() + at + before.size(), nullptr, 10);
}

TEST(LinkTest, TheEchoTestHostPassesAgainstTheEchoNodeAndTheBusCarriedEveryFrameAndAnswer) {
    const LinkRun run = run_check("PELAX_ECHO_NODE=1", "--canfdtest host --channels 0 --rates 1000 --seconds 1");
    ASSERT_EQ(run.status, status_passing_but_for_the_host(run.out)) << run.out;
    const std::vector<std::string> tests = frames_on(run.bus_log, "can0", "077");
    const std::vector<std::string> answers = frames_on(run.bus_log, "can2", "078");
    ASSERT_GT(tests.size(), 300u) << run.out;
    ASSERT_EQ(answers.size(), tests.size());
    EXPECT_TRUE(passed_but_for_the_host(run.out, "1000 kbit/s: can0 canfdtest host: " + std::to_string(tests.size()) +
                                                     " sent, " + std::to_string(tests.size()) + " answered"))
        << run.out;
    // The frames count up and every answer is its frame + 1.
    EXPECT_EQ(tests[0], "0001020304050607");
    EXPECT_EQ(answers[0], "0102030405060708");
    EXPECT_EQ(tests[256], "0001020304050607") << "the counter wraps at 256";
    EXPECT_EQ(answers[300], "2D2E2F3031323334");
}

TEST(LinkTest, HostAndDeviceUnderTestOnTheTwoChannelsAreASelfTest) {
    const LinkRun run = run_check("", "--canfdtest host,dut --rates 500 --seconds 1");
    ASSERT_EQ(run.status, status_passing_but_for_the_host(run.out)) << run.out;
    const std::vector<std::string> tests = frames_on(run.bus_log, "can0", "077");
    const std::vector<std::string> answers = frames_on(run.bus_log, "can1", "078");
    ASSERT_GT(tests.size(), 100u);
    EXPECT_EQ(answers.size(), tests.size());
    EXPECT_EQ(figure(run.out, "can0 canfdtest host: "), tests.size()) << run.out;
    EXPECT_EQ(figure(run.out, "can1 canfdtest dut: "), tests.size()) << run.out;
}

TEST(LinkTest, TheSequenceSentIsTheOneReceivedAndCountsUpModulo256) {
    const std::string json = temp_path("report.json");
    const std::string junit = temp_path("junit.xml");
    const LinkRun run = run_check(
        "", "--cansequence send,receive --rates 500 --count 1000 --json '" + json + "' --junit '" + junit + "'");
    ASSERT_EQ(run.status, status_passing_but_for_the_host(run.out)) << run.out;
    EXPECT_TRUE(
        passed_but_for_the_host(run.out, "can0 cansequence send: 1000 sent; can1 cansequence receive: 1000 received"))
        << run.out;
    const std::vector<std::string> frames = frames_on(run.bus_log, "can0", "002");
    ASSERT_EQ(frames.size(), 1000u);
    for (size_t n = 0; n < frames.size(); ++n) {
        char want[3];
        std::snprintf(want, sizeof want, "%02X", unsigned(n % 256));
        ASSERT_EQ(frames[n], want) << "frame " << n;
    }
    const std::string report = read_file(json);
    EXPECT_NE(
        report.find("\"link_test\": {\"channels\": [0, 1], \"roles\": [\"cansequence send\", \"cansequence receive\"]"),
        std::string::npos)
        << report;
    if (std::system("command -v python3 > /dev/null 2>&1") == 0) {
        // A JSON reader finds each channel's figures where the report says,
        // and the verdict the rate line gave.
        const bool passed = run.status == 0;
        const std::string check =
            "python3 -c 'import json,sys\n"
            "r = json.load(open(sys.argv[1]))[\"rates\"][0]\n"
            "send, receive = r[\"channels\"]\n"
            "assert r[\"pass\"] == (sys.argv[3] == \"1\") and r[\"kbit\"] == 500, r\n"
            "assert send[\"role\"] == \"cansequence send\" and send[\"sent\"] == 1000, send\n"
            "assert receive[\"role\"] == \"cansequence receive\" and receive[\"received\"] == 1000, receive\n"
            "assert receive[\"lost\"] == 0 and receive[\"expected\"] == 1000, receive\n"
            "assert json.load(open(sys.argv[1]))[\"codes\"] == {}\n"
            "import xml.etree.ElementTree as E\n"
            "c = E.parse(sys.argv[2]).getroot().findall(\"testcase\")\n"
            "assert [x.get(\"name\") for x in c] == [\"500 kbit/s: cansequence send on can0, cansequence receive on "
            "can1\"], "
            "[x.get(\"name\") for x in c]' '" +
            json + "' '" + junit + "' " + (passed ? "1" : "0");
        EXPECT_EQ(std::system(check.c_str()), 0) << report << read_file(junit);
    }
    std::remove(json.c_str());
    std::remove(junit.c_str());
}

TEST(LinkTest, TheSequenceOnAnExtendedIdentifierOfTheOperatorsChoice) {
    const LinkRun run = run_check("", "--cansequence send,receive --id 0x1ABCDEF --extended --rates 250 --count 300");
    ASSERT_EQ(run.status, status_passing_but_for_the_host(run.out)) << run.out;
    EXPECT_EQ(frames_on(run.bus_log, "can0", "01ABCDEF").size(), 300u);
}

struct FaultCase {
    const char* name;
    const char* environment;
    const char* arguments;
    std::vector<const char*> reasons;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class LinkTestFault : public testing::TestWithParam<FaultCase> {};

TEST_P(LinkTestFault, FailsWithItsOwnReason) {
    const FaultCase& c = GetParam();
    const LinkRun run =
        run_check(c.environment, std::string(c.arguments) + " --rates 500 --seconds 1 --drain-seconds 1");
    EXPECT_EQ(run.status, 1) << run.out;
    const size_t line = run.out.find("  500 kbit/s: ");
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string rate_line = run.out.substr(line, run.out.find('\n', line) - line);
    EXPECT_NE(rate_line.find("FAIL: "), std::string::npos) << rate_line;
    for (const char* reason : c.reasons)
        EXPECT_NE(rate_line.find(reason), std::string::npos) << reason << "\n" << rate_line;
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkTestFault,
    testing::Values(FaultCase{"NobodyAnswersTheHost", "", "--canfdtest host --channels 0",
                        {"not answered on can0", "no acknowledgement: TEC 128 on can0"}},
        FaultCase{"AnswersLostOnTheWayBack", "PELAX_ECHO_NODE=1 PELAX_FAULTS=drop:0:50",
            "--canfdtest host --channels 0", {"frames not answered on can0"}},
        FaultCase{"AnswersDuplicated", "PELAX_ECHO_NODE=1 PELAX_FAULTS=duplicate:0:50", "--canfdtest host --channels 0",
            {"frames answered twice on can0"}},
        FaultCase{"TestFramesCorruptedOnTheWayToTheDevice", "PELAX_FAULTS=corrupt:1:100", "--canfdtest host,dut",
            {"answered wrong (not the test frame + 1) on can0",
                "broke the protocol (not 8 consecutive bytes) on can1"}},
        // Its host in the same process: the device under test is held to
        // the test frames the host sent.
        FaultCase{"TestFramesLostOnTheWayToTheDevice", "PELAX_FAULTS=drop:1:100", "--canfdtest host,dut",
            {"not answered on can0", "test frames sent did not come on can1"}},
        FaultCase{"NoTestFrameForTheDevice", "", "--canfdtest dut --channels 1", {"no test frame came on can1"}},
        FaultCase{"SequenceDuplicated", "PELAX_FAULTS=duplicate:1:100", "--cansequence send,receive",
            {"frames duplicated on can1"}},
        FaultCase{"SequenceLost", "PELAX_FAULTS=drop:1:100", "--cansequence send,receive", {"frames lost on can1"}},
        // Both sides in one process: the receiver is held to what the
        // sender beside it sent, though no --count says how many.
        FaultCase{"SelfTestFramesStillOnTheirWay", "PELAX_FAULTS=late:1:1900", "--cansequence send,receive",
            {"frames lost on can1", "not drained on can1"}},
        FaultCase{"ReceiveCounterPassive", "PELAX_FAULTS=passive:1:500", "--cansequence send,receive",
            {"CRC errors: REC 140 on can1"}},
        FaultCase{"BusOffByTheState", "PELAX_FAULTS=bus-off-state:0:500", "--canfdtest host,dut",
            {"bus-off reported on can0, its bus-off count unchanged"}},
        FaultCase{"SequenceCorrupted", "PELAX_FAULTS=corrupt:1:100", "--cansequence send,receive",
            {"frames lost on can1",
                "frames duplicated on can1"}},  // a number one bit off: the one-byte frame has no check
        FaultCase{"NothingToReceive", "", "--cansequence receive --channels 1", {"nothing received on can1"}},
        FaultCase{
            "TheSenderStalls", "PELAX_FAULTS=stall:0:10", "--cansequence send,receive", {"can0 transmitted 10 of"}},
        FaultCase{"RateRefused", "PELAX_FAULTS=InitCAN:1=9", "--canfdtest host,dut",
            {"rate refused: code 9 (bit rate or sample point not possible) on can1"}},
        // Answers 0.9 s late come before the host gives up: its window stays
        // full, and it sends a fraction of the load asked.
        FaultCase{"AnswersTooSlowForTheLoad", "PELAX_ECHO_NODE=1 PELAX_FAULTS=late:0:900",
            "--canfdtest host --channels 0", {"window of unanswered frames full for"}},
        FaultCase{"AnswersTooSlowBeside", "PELAX_FAULTS=late:1:1500", "--canfdtest host,dut",
            {"window of unanswered frames full for"}},
        FaultCase{"FewerThanCounted", "PELAX_FAULTS=stall:0:10", "--cansequence send --channels 0 --count 100",
            {"sent 10 of 100 frames on can0"}}));

// Every answer comes 1.5 s late, after the host gave its frames up: late
// answers, not answers out of order, and the host kept its pace whenever
// its window let it.
TEST(LinkTest, AnswersAfterTheHostGaveUpAreLate) {
    const LinkRun run = run_check("PELAX_ECHO_NODE=1 PELAX_FAULTS=late:0:1500",
        "--canfdtest host --channels 0 --in-flight 127 --rates 500 --seconds 3 --drain-seconds 2");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("frames answered late (after the host gave them up) on can0"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("out of order"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("fell behind"), std::string::npos) << run.out;
}

// Every answer 40 ms late, on a link that is slow throughout (a bridge):
// the host's window widens to the frames its pace keeps on the way (about
// 40 at a frame a millisecond), and it keeps the load asked.
TEST(LinkTest, AHostWidensItsWindowForALinkSlowThroughout) {
    const std::string json = temp_path("slow.json");
    const LinkRun run = run_check("PELAX_ECHO_NODE=1 PELAX_FAULTS=late:0:40",
        "--canfdtest host --channels 0 --rates 500 --seconds 3 --json '" + json + "'");
    const std::string report = read_file(json);
    std::remove(json.c_str());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("window of unanswered frames full"), std::string::npos) << run.out;
    const uint64_t widest = figure(report, "\"window_widest\": ");
    EXPECT_GE(widest, 40u) << report;
    EXPECT_LE(widest, 50u) << report;  // --in-flight's default
    // The bus carried every frame the host counted as sent, and its answer.
    EXPECT_EQ(frames_on(run.bus_log, "can0", "077").size(), figure(run.out, "can0 canfdtest host: ")) << run.out;
    EXPECT_EQ(frames_on(run.bus_log, "can2", "078").size(), frames_on(run.bus_log, "can0", "077").size());
}

// A short counted run: before its first answer the host's window is the
// least, so it waits for that answer; one that the device shows as soon as
// it is on the bus comes in time (the virtual device once showed a frame to
// a loop that looks every millisecond or two up to 32 looks late, and this
// run failed on its window).
TEST(LinkTest, AShortCountedRunKeepsItsPaceFromTheFirstAnswer) {
    for (const char* how : {"PELAX_ECHO_NODE=1|--canfdtest host --channels 0", "|--canfdtest host,dut"}) {
        const std::string env(how, std::strchr(how, '|'));
        for (const char* count : {"20", "100"}) {
            const LinkRun run =
                run_check(env, std::string(std::strchr(how, '|') + 1) + " --rates 500 --count " + count);
            EXPECT_EQ(run.status, 0) << how << " --count " << count << "\n" << run.out;
            EXPECT_EQ(figure(run.out, "can0 canfdtest host: "), std::strtoull(count, nullptr, 10)) << run.out;
        }
    }
}

// The foreign column of the table is as wide as its count: the echo node's
// answers reach the device under test too, well over 999 in four seconds.
TEST(LinkTest, TheTableShowsEveryForeignFrame) {
    const std::string json = temp_path("foreign.json");
    const LinkRun run =
        run_check("PELAX_ECHO_NODE=1", "--canfdtest host,dut --rates 500 --seconds 4 --json '" + json + "'");
    const std::string report = read_file(json);
    std::remove(json.c_str());
    // The device under test's record comes second.
    const size_t dut = report.find("\"role\": \"canfdtest dut\"");
    ASSERT_NE(dut, std::string::npos) << report;
    const uint64_t foreign = figure(report.substr(dut), "\"foreign\": ");
    ASSERT_GT(foreign, 999u) << report;
    const size_t row = run.out.find("   500 can1    fd dut ");
    ASSERT_NE(row, std::string::npos) << run.out;
    const std::string line = run.out.substr(row, run.out.find('\n', row) - row);
    EXPECT_NE(line.find(" " + std::to_string(foreign) + " "), std::string::npos) << line << "\n" << report;
}

// Ctrl-C is how a device under test or a receiver is ended: the verdict on
// what came, with its status, not that of an interrupted check.
TEST(LinkTest, CtrlCEndsADeviceUnderTestWithItsVerdict) {
    pty::Session pty(
        {TRAFFIC_CHECK_PATH, "--canfdtest", "dut", "--channels", "1", "--rates", "500", "--seconds", "60"}, {});
    std::this_thread::sleep_for(1s);
    pty.type("\x03");
    const auto status = pty.wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << pty.output();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1) << pty.output();
    EXPECT_NE(pty.output().find("FAIL: no test frame came on can1"), std::string::npos) << pty.output();
    EXPECT_EQ(pty.output().find("interrupted"), std::string::npos) << pty.output();
}

}  // namespace
