// Every way a session can go wrong or be interrupted, tried as an operator
// would: the terminal, the input and the files come out of it as they were
// found, and every loss is reported.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/traffic_program.h"
#include "support/read_file.h"

namespace {

std::string temp_path(const std::string& name) {
    static std::atomic<int> serial{0};
    return testing::TempDir() + "ways_out_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

// ---------------------------------------------------------------------------
// At a terminal.

// End of input at a prompt (Ctrl-D) keeps the rates as they stand, and
// standard input opened non-blocking is waited on; in both cases the keys
// still work afterwards.
struct KeyboardCase {
    const char* name;
    bool nonblocking_input;
    int ctrl_d_at_prompt;  // 0 or 1; -1: none
    friend void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }
};

class KeyboardSurvives : public testing::TestWithParam<KeyboardCase> {};

TEST_P(KeyboardSurvives, EnterAndEStillWorkAndTheTerminalIsRestored) {
    const KeyboardCase& c = GetParam();
    Launch launch = traffic_launch(TRAFFIC_PROGRAM_PATH);
    launch.nonblocking_input = c.nonblocking_input;
    TrafficProgram program(launch);
    pty::Session& pty = program.pty();
    const termios before = pty.terminal_settings();

    ASSERT_TRUE(pty.expect("plase input can0 baudrate(kbps):", kStep)) << pty.output();
    const size_t first_prompt = pty.mark();
    if (c.ctrl_d_at_prompt == 0) {
        pty.type("\x04");
    } else {
        pty.type("500\n1\n");
        ASSERT_TRUE(pty.expect("plase input CAN1 Baudrate(kbps):", kStep)) << pty.output();
        pty.type(c.ctrl_d_at_prompt == 1 ? "\x04" : "500\n1\n");
    }
    pty.rewind_to(first_prompt);
    // Ctrl-D keeps what the prompt holds: the default 500 kbit/s, or the 500 entered before.
    ASSERT_TRUE(pty.expect("device0 can0 SamplePoint:87.5%\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();

    EXPECT_EQ(program.press_enter(), "Started...\n") << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& n) { return n.send3 >= 10 && n.recv1 >= 5; }))
        << pty.output();
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardSurvives,
    testing::Values(KeyboardCase{"ctrl_d_at_first_prompt", false, 0}, KeyboardCase{"ctrl_d_at_second_prompt", false, 1},
        KeyboardCase{"nonblocking_input", true, -1}, KeyboardCase{"nonblocking_input_and_ctrl_d", true, 1}),
    [](const testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

// Job control, from an interactive shell in the terminal as an operator
// uses it (dash: a shell that does not repair the terminal itself).
class JobControl : public testing::Test {
protected:
    void SetUp() override {
        if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "no /bin/dash";
        shell_ = std::make_unique<pty::Session>(std::vector<std::string>{"/bin/dash", "-i"},
            std::map<std::string, std::string>{{"PS1", "$ "}, {"ENV", ""}});
        ASSERT_TRUE(shell_->expect("$ ", kStep)) << shell_->output();
        before_ = shell_->terminal_settings();
        shell_->type(std::string("'") + TRAFFIC_PROGRAM_PATH + "'\n");
        ASSERT_TRUE(shell_->expect("plase input can0 baudrate(kbps):", kStep)) << shell_->output();
        shell_->type("1000\n1\n1000\n1\n");
        ASSERT_TRUE(shell_->expect(std::string(kBlockEnd), kStep)) << shell_->output();
        ASSERT_TRUE(in_key_mode_soon()) << "never in key mode";
    }

    bool in_key_mode_soon() {
        const auto deadline = std::chrono::steady_clock::now() + kStep;
        while ((shell_->terminal_settings().c_lflag & (ICANON | ECHO)) != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    void suspend() {
        shell_->type("\x1a");  // Ctrl-Z
        ASSERT_TRUE(shell_->expect("Stopped", kStep)) << shell_->output();
        ASSERT_TRUE(shell_->expect("$ ", kStep)) << shell_->output();
        EXPECT_TRUE(pty::same_settings(shell_->terminal_settings(), before_)) << "the stopped job left key mode on";
    }

    void end_shell() {
        shell_->type("exit\n");
        const auto status = shell_->wait_exit(kStep);
        ASSERT_TRUE(status.has_value()) << shell_->output();
        EXPECT_TRUE(pty::same_settings(shell_->terminal_settings(), before_));
    }

    std::unique_ptr<pty::Session> shell_;
    termios before_{};
};

TEST_F(JobControl, StoppedAndBroughtBackTheKeysActAtOnceAgain) {
    ASSERT_NO_FATAL_FAILURE(suspend());
    shell_->type("fg\n");
    ASSERT_TRUE(in_key_mode_soon()) << "key mode not applied again after fg";
    shell_->type("\r");
    ASSERT_TRUE(shell_->expect("Started...\n", kStep)) << shell_->output();
    shell_->type("e");  // no ENTER: acts at once
    ASSERT_TRUE(shell_->expect("test is over!\n", kStep)) << shell_->output();
    ASSERT_TRUE(shell_->expect("$ ", kStep)) << shell_->output();
    end_shell();
}

TEST_F(JobControl, EndedInTheBackgroundItDiesInsteadOfStopping) {
    ASSERT_NO_FATAL_FAILURE(suspend());
    shell_->type("bg; kill -TERM %1\n");
    // The shell is asked for its jobs until it reports this one ended (a
    // busy host may take a while to run its close); it must never report it
    // stopped. The marker is what the shell prints, not what it echoes.
    const auto deadline = std::chrono::steady_clock::now() + kStep;
    std::string after_kill;
    for (int asked = 0; after_kill.find("Terminated") == std::string::npos; ++asked) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never reported ended\n" << shell_->output();
        const std::string marker = "listed-" + std::to_string(1000 + asked) + "\n";
        shell_->type("sleep 0.2; jobs; echo listed-$((1000 + " + std::to_string(asked) + "))\n");
        ASSERT_TRUE(shell_->expect(marker, kStep)) << shell_->output();
        const std::string screen = shell_->output();
        after_kill = screen.substr(screen.find("kill -TERM"));
        ASSERT_EQ(after_kill.find("Stopped"), std::string::npos) << screen;
    }
    end_shell();
}

// ---------------------------------------------------------------------------
// Without a terminal: standard input from a pipe, output to files.

struct PipedRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with keys from `keys` (a shell script of printf and
// sleep), its environment extended by `env` (NAME=VALUE words) and its
// standard output sent to `stdout_to` (a file, or "&-" to close it).
PipedRun run_piped(const std::string& keys, const std::string& env = "", std::string stdout_to = "") {
    const std::string out = temp_path("stdout");
    const std::string err = temp_path("stderr");
    if (stdout_to.empty()) stdout_to = "'" + out + "'";
    const std::string command =
        "(" + keys + ") | env " + env + " '" + TRAFFIC_PROGRAM_PATH + "' >" + stdout_to + " 2>'" + err + "'";
    PipedRun run;
    run.status = std::system(command.c_str());
    run.out = read_file(out);
    run.err = read_file(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// Both channels at 1000 kbit/s, sending on for a second, then off and closed.
constexpr char kSession[] = "printf '1000\\n1\\n1000\\n1\\n\\n'; sleep 1; printf '\\n'; sleep 1; printf 'e'";

void expect_clean_session(const PipedRun& run) {
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    const size_t closed = run.out.find(kClosedLine);
    ASSERT_NE(closed, std::string::npos) << run.out;
    const auto counters = last_counters(run.out.substr(0, closed));
    ASSERT_TRUE(counters.has_value()) << run.out;
    EXPECT_GT(counters->send3, 0);
    EXPECT_EQ(counters->recv1, counters->send4);
    EXPECT_EQ(counters->recv2, counters->send3);
}

// CR, LF and CR LF each end a prompt line; as keys, each byte is one key,
// so a CR LF pair is two ENTERs.
struct LineEndCase {
    const char* name;
    const char* keys;
    friend void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }
};

class PipedLineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(PipedLineEnds, BothRatesAreTakenAndTheKeysFollow) {
    const PipedRun run = run_piped(GetParam().keys);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.out.find("device0 can0 SamplePoint:75.0%\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("device0 can1 SamplePoint:75.0%\n"), std::string::npos) << run.out;
    const size_t started = run.out.find("Started...\n");
    ASSERT_NE(started, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Stopped...\n", started), std::string::npos) << run.out;
    EXPECT_EQ(count_of(run.out, "Started...\n"), 1u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Ends, PipedLineEnds,
    testing::Values(
        LineEndCase{"carriage_return", "printf '1000\\r1\\r1000\\r1\\r\\r'; sleep 1; printf '\\r'; sleep 1; printf e"},
        LineEndCase{"carriage_return_line_feed",
            "printf '1000\\r\\n1\\r\\n1000\\r\\n1\\r\\n'; sleep 1; printf '\\r\\n'; sleep 1; printf e"}),
    [](const testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.name); });

// Started with standard output closed: the program's lines go nowhere, and
// above all not into the trace file, which the library opens later.
TEST(ClosedDescriptors, NoLogTakesThePlaceOfStandardOutput) {
    const std::string trace = temp_path("trace");
    std::remove(trace.c_str());
    const PipedRun run = run_piped(kSession, "PELAX_TRACE='" + trace + "'", "&-");
    const std::string traced = read_file(trace);
    std::remove(trace.c_str());
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_NE(traced.find("PELAX_LibraryInit(1) = 0"), std::string::npos) << traced.substr(0, 300);
    EXPECT_EQ(traced.find("hw_Version"), std::string::npos);
    EXPECT_EQ(traced.find("test_recv_count1"), std::string::npos);
}

// A log the library was asked for and cannot write is a setting not taken:
// the library refuses to open the device, and the program reports that as
// it reports any failed open, and runs to its end.
void expect_refused_session(const PipedRun& run) {
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_NE(run.out.find("open CAN device 0 is error ret:17\nread info is error ret:6\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(kClosedLine), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("the device will not open: code 17 (library setting refused)"), std::string::npos)
        << run.err;
}

// A FIFO that nobody reads is refused at once, with a message, and the
// device with it; the program does not hang.
TEST(LogFiles, FifoWithoutReaderIsRefusedAndTheDeviceWithIt) {
    const std::string fifo = temp_path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const PipedRun run = run_piped(kSession, "PELAX_BUS_LOG='" + fifo + "'");
    unlink(fifo.c_str());
    expect_refused_session(run);
    EXPECT_NE(run.err.find("cannot write the bus log"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("FIFO"), std::string::npos) << run.err;
}

// A log on a full disk: the test runs to its end; the first lost line is
// reported with the file and the error, the rest as one count.
TEST(LogFiles, FullDiskIsReportedOnceAndTheRestCounted) {
    const PipedRun run = run_piped(kSession, "PELAX_BUS_LOG=/dev/full");
    expect_clean_session(run);
    EXPECT_EQ(count_of(run.err, "cannot write to '/dev/full'"), 1u) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("PELAXx64: [0-9]+ more lines could not be written to "
                                                      "'/dev/full'")))
        << run.err;
}

// One file named for both logs would mix two formats: the bus log is
// refused with a message, and the device with it; the trace is written
// whole, the refused open in it.
TEST(LogFiles, OneFileForBothLogsIsRefusedForTheBusLogAndTheDevice) {
    const std::string file = temp_path("both_logs");
    std::remove(file.c_str());
    const PipedRun run = run_piped(kSession, "PELAX_TRACE='" + file + "' PELAX_BUS_LOG='" + file + "'");
    const std::string text = read_file(file);
    std::remove(file.c_str());
    expect_refused_session(run);
    EXPECT_NE(run.err.find("PELAX_BUS_LOG names the file of PELAX_TRACE"), std::string::npos) << run.err;
    EXPECT_NE(text.find("PELAX_LibraryInit(1) = 0"), std::string::npos);
    EXPECT_NE(text.find("PELAX_OpenDevice(1,0,0) = 17"), std::string::npos) << text.substr(0, 300);
    const std::regex bus_log_line(R"(^\(\d{10}\.\d{6}\) can[01] )");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(std::regex_search(line, bus_log_line)) << "a bus log line in the trace: " << line;
    }
}

// Output that could not be written is not reported as success.
TEST(StandardOutput, WriteFailureEndsWithStatusOneAndAMessage) {
    const PipedRun run = run_piped(kSession, "", "/dev/full");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_NE(run.err.find("traffic_test: some of the output could not be written"), std::string::npos) << run.err;
}

// Two programs on one bus log: every line stays whole and none is lost.
TEST(LogFiles, TwoProgramsOnOneBusLogKeepEveryLine) {
    const std::string log = temp_path("shared_bus_log");
    std::remove(log.c_str());
    PipedRun runs[2];
    std::thread other([&] { runs[1] = run_piped(kSession, "PELAX_BUS_LOG='" + log + "'"); });
    runs[0] = run_piped(kSession, "PELAX_BUS_LOG='" + log + "'");
    other.join();
    const std::string text = read_file(log);
    std::remove(log.c_str());

    long frames = 0;
    for (const PipedRun& run : runs) {
        ASSERT_NO_FATAL_FAILURE(expect_clean_session(run));
        const auto counters = last_counters(run.out.substr(0, run.out.find(kClosedLine)));
        frames += counters->send3 + counters->send4;
    }
    const std::regex candump(R"(\(\d{10}\.\d{6}\) can[01] 000#[0-9A-F]{16})");
    std::istringstream lines(text);
    long whole = 0;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, candump)) {
            ++whole;
        } else {
            ADD_FAILURE() << "not a whole candump line: " << line;
        }
    }
    EXPECT_EQ(whole, frames);
}

}  // namespace
