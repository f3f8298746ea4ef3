// The program driven as an operator at a terminal would drive it.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "e2e/traffic_program.h"

namespace {

TEST(OperatorSession, TogglesSendingAndClosesWithTheTerminalRestored) {
    TrafficProgram program;
    pty::Session& pty = program.pty();
    const termios before = pty.terminal_settings();

    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(pty.expect(kChannel0Ok, kStep)) << pty.output();
    ASSERT_TRUE(pty.expect(kChannel1Ok, kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();

    // Keys are read one at a time, unechoed, during the test.
    const termios running = pty.terminal_settings();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(program.counters().send3, 0);

    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.send3 >= 20 && c.send4 >= 20; }))
        << pty.output();

    // Upper-case E is not the close key: sending goes on, nothing closes.
    pty.type("E");
    const long sent_before = program.counters().send3;
    ASSERT_TRUE(program.wait_for_counters([&](const Counters& c) { return c.send3 >= sent_before + 20; }))
        << pty.output();
    const std::string after_e = pty.output_after_mark();
    EXPECT_EQ(after_e.find("Stopped..."), std::string::npos);
    EXPECT_EQ(after_e.find("closed"), std::string::npos);

    const Counters before_stop = program.counters();
    pty.type("\r");
    ASSERT_TRUE(pty.expect("Stopped...\n", kStep)) << pty.output();
    // A pass that had begun still sends on both channels; then sending stands
    // still, and every frame one channel counted as sent, the other counted
    // as received.
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.recv1 == c.send4 && c.recv2 == c.send3; }))
        << pty.output();
    ASSERT_TRUE(program.wait_for_blocks(5)) << pty.output();
    const Counters stopped = program.counters();
    ASSERT_TRUE(program.wait_for_blocks(10)) << pty.output();
    const Counters later = program.counters();
    // The key is read within a console cycle (about 21 ms, two passes) of the
    // last block shown; a loaded machine gets a generous margin.
    EXPECT_LE(stopped.send3 - before_stop.send3, 10) << "sending went on after \"Stopped...\"";
    EXPECT_EQ(later.send3, stopped.send3);
    EXPECT_EQ(later.send4, stopped.send4);
    EXPECT_EQ(later.recv1, later.send4);
    EXPECT_EQ(later.recv2, later.send3);

    ASSERT_NO_FATAL_FAILURE(program.close());
    const auto over = std::chrono::steady_clock::now();
    const auto status = pty.wait_exit(kStep);
    const auto pause = std::chrono::steady_clock::now() - over;
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_GE(pause, 4500ms) << "the program ends about 5 s after \"test is over!\"";

    // From the first closed line on, the status block is gone.
    const std::string screen = pty.output();
    const size_t closed = screen.find(kClosedLine);
    ASSERT_NE(closed, std::string::npos);
    EXPECT_EQ(screen.find("test_recv_count1:", closed), std::string::npos);

    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
}

TEST(OperatorSession, PromptKeepsNormalLineInput) {
    TrafficProgram program;
    pty::Session& pty = program.pty();
    const termios before = pty.terminal_settings();
    ASSERT_TRUE(pty.expect("plase input can0 baudrate(kbps):", kStep)) << pty.output();
    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
    const size_t first_prompt = pty.mark();

    // Echoed, and edited with backspace before the line is taken: "89" becomes "8", then "800".
    pty.type("89\x7f");
    ASSERT_TRUE(pty.expect("89", kStep)) << pty.output();
    pty.type("00\n1\n");
    ASSERT_TRUE(pty.expect("plase input CAN1 Baudrate(kbps):", kStep)) << pty.output();
    pty.type("1\n");
    pty.rewind_to(first_prompt);
    ASSERT_TRUE(pty.expect("device0 can0 SamplePoint:80.0%\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();

    // The newline after the final "1" belongs to the entry: it is no ENTER key.
    ASSERT_TRUE(program.wait_for_blocks(5)) << pty.output();
    EXPECT_EQ(pty.output().find("Started..."), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
}

// A signal ends the program the way it always does, in every phase, and the
// terminal is as it was.
enum class Phase { first_prompt, second_prompt, running, ending };

void PrintTo(Phase phase, std::ostream* os) {
    static const char* const kNames[] = {"first_prompt", "second_prompt", "running", "ending"};
    *os << kNames[static_cast<int>(phase)];
}

struct Delivery {
    const char* name;
    int signal_number;
    bool typed;  // ^C typed at the terminal rather than sent with kill
    friend void PrintTo(const Delivery& c, std::ostream* os) { *os << c.name; }
};

class SignalEndsProgram : public testing::TestWithParam<std::tuple<Phase, Delivery>> {};

// Brings the program to the phase; false (with the screen) when it does not get there.
testing::AssertionResult reach(Phase phase, TrafficProgram& program) {
    pty::Session& pty = program.pty();
    if (!pty.expect("plase input can0 baudrate(kbps):", kStep)) return testing::AssertionFailure() << pty.output();
    if (phase == Phase::first_prompt) return testing::AssertionSuccess();
    pty.type("500\n1\n");
    if (!pty.expect("plase input CAN1 Baudrate(kbps):", kStep)) return testing::AssertionFailure() << pty.output();
    if (phase == Phase::second_prompt) return testing::AssertionSuccess();
    pty.type("500\n1\n");
    if (!program.wait_for_test_running()) return testing::AssertionFailure() << pty.output();
    if ((pty.terminal_settings().c_lflag & ICANON) != 0) return testing::AssertionFailure() << "still line input";
    if (phase == Phase::running) return testing::AssertionSuccess();
    pty.type("e");
    if (!pty.expect("test is over!\n", kStep)) return testing::AssertionFailure() << pty.output();
    return testing::AssertionSuccess();  // within the 5 s before the end
}

TEST_P(SignalEndsProgram, RestoresTheTerminalAndDiesOfTheSignal) {
    const auto& [phase, delivery] = GetParam();
    TrafficProgram program;
    pty::Session& pty = program.pty();
    const termios before = pty.terminal_settings();
    ASSERT_TRUE(reach(phase, program));

    if (delivery.typed) {
        pty.type(delivery.signal_number == SIGQUIT ? "\x1c" : "\x03");
    } else {
        pty.send_signal(delivery.signal_number);
    }
    const auto status = pty.wait_exit(kStep);
    ASSERT_TRUE(status.has_value()) << pty.output();
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), delivery.signal_number);
    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
}

std::string signal_case_name(const testing::TestParamInfo<std::tuple<Phase, Delivery>>& info) {
    static const char* const phases[] = {"first_prompt", "second_prompt", "running", "ending"};
    return std::string(std::get<1>(info.param).name) + "_" + phases[static_cast<int>(std::get<0>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsProgram,
    testing::Combine(testing::Values(Phase::first_prompt, Phase::second_prompt, Phase::running, Phase::ending),
        testing::Values(Delivery{"ctrl_c", SIGINT, true}, Delivery{"sigint", SIGINT, false},
            Delivery{"sigterm", SIGTERM, false}, Delivery{"sighup", SIGHUP, false},
            Delivery{"sigquit", SIGQUIT, false})),
    signal_case_name);

// Every other signal whose default ends the process, where the program has
// the terminal in key mode: while running and in the pause before the end.
// (A sanitizer build reports the fault signals itself instead of dying of them.)
const Delivery kOtherEndingSignals[] = {
    {"sigpipe", SIGPIPE, false},
    {"sigxfsz", SIGXFSZ, false},
    {"sigusr1", SIGUSR1, false},
    {"sigusr2", SIGUSR2, false},
    {"sigalrm", SIGALRM, false},
    {"sigabrt", SIGABRT, false},
    {"sigvtalrm", SIGVTALRM, false},
    {"sigxcpu", SIGXCPU, false},
    {"sigrtmin", SIGRTMIN, false},
    {"ctrl_backslash", SIGQUIT, true},
#ifndef TRAFFIC_SANITIZED
    {"sigsegv", SIGSEGV, false},
    {"sigbus", SIGBUS, false},
#endif
};

INSTANTIATE_TEST_SUITE_P(OtherEndingSignals, SignalEndsProgram,
    testing::Combine(testing::Values(Phase::running, Phase::ending), testing::ValuesIn(kOtherEndingSignals)),
    signal_case_name);

// Without a terminal, the keys are the bytes after the prompt entries.
TEST(PipedInput, KeysFollowThePromptEntries) {
    const std::string out = testing::TempDir() + "piped_input_screen_" + std::to_string(getpid()) + ".txt";
    const std::string command = std::string(
                                    "(printf '1000\\n1\\n1000\\n1\\n\\n'; sleep 2; printf '\\n'; sleep 1; "
                                    "printf 'e') | '") +
                                TRAFFIC_PROGRAM_PATH + "' > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    const std::string screen = text.str();
    const size_t started = screen.find("Started...\n");
    const size_t stopped = screen.find("Stopped...\n");
    const size_t closed = screen.find(kClosedLine);
    const size_t over = screen.find("test is over!\n");
    ASSERT_NE(started, std::string::npos) << screen;
    EXPECT_LT(started, stopped);
    EXPECT_LT(stopped, closed);
    EXPECT_LT(stopped, over);
    EXPECT_NE(over, std::string::npos);
    const auto counters = last_counters(screen.substr(0, closed));
    ASSERT_TRUE(counters.has_value());
    EXPECT_GT(counters->send3, 0);
    EXPECT_EQ(counters->recv1, counters->send4);
    EXPECT_EQ(counters->recv2, counters->send3);
}

}  // namespace
