// The traffic test program running in a pseudo-terminal on the virtual
// device, with the steps an operator takes.
#ifndef TESTS_E2E_TRAFFIC_PROGRAM_H
#define TESTS_E2E_TRAFFIC_PROGRAM_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pty_session/pty_session.h"
#include "support/traffic_launch.h"
#include "support/traffic_screen.h"

using namespace std::chrono_literals;

// Generous: the same steps run in sanitizer builds on a loaded two-core machine.
inline constexpr std::chrono::milliseconds kStep = 30s;

// How the program is started: the harness's launch, Linux build by default.
using Launch = TrafficLaunch;

class TrafficProgram {
public:
    // The Linux build, with extra environment variables.
    explicit TrafficProgram(const std::map<std::string, std::string>& env = {})
            : TrafficProgram(with_env(traffic_launch(TRAFFIC_PROGRAM_PATH), env)) {}
    explicit TrafficProgram(const Launch& launch) : session_(start(launch)), launch_(launch) {}

    pty::Session& pty() { return session_; }

    // Enters the rate and then "1" at each prompt. What the program prints
    // after the first prompt is still to be read by the next expect.
    void answer_prompts(const std::string& can0_entry, const std::string& can1_entry) {
        const std::string problem = ::answer_prompts(session_, launch_, can0_entry, can1_entry, kStep);
        ASSERT_EQ(problem, "") << session_.output();
    }

    bool wait_for_test_running() { return session_.expect(kBlockEnd, kStep); }

    // Waits until n more status blocks than now have been printed.
    bool wait_for_blocks(size_t n) {
        const size_t seen = count_of(session_.output(), kBlockEnd);
        return session_.wait_until([&](const std::string& s) { return count_of(s, kBlockEnd) >= seen + n; }, kStep);
    }

    template <class Predicate>
    bool wait_for_counters(Predicate done) {
        return session_.wait_until(
            [&](const std::string& s) {
                const auto c = last_counters(s);
                return c && done(*c);
            },
            kStep);
    }

    // Presses ENTER and returns the confirmation it got: "Started...\n" when
    // sending was off (also when the program had switched it off by itself),
    // "Stopped...\n" when it was on, "" when none came.
    std::string press_enter() {
        session_.type("\r");
        return session_.expect_any({"Started...\n", "Stopped...\n"}, kStep).value_or("");
    }

    // Switches sending on, waits for the send-error line, lets the console
    // run a few cycles, and checks that the next ENTER switches sending on
    // again: the program had switched it off by itself.
    void expect_send_stop_after(const std::string& send_error_line) {
        session_.type("\r");
        ASSERT_TRUE(session_.expect("Started...\n", kStep)) << session_.output();
        ASSERT_TRUE(session_.expect(send_error_line, kStep)) << session_.output();
        ASSERT_TRUE(wait_for_blocks(3)) << session_.output();
        EXPECT_EQ(press_enter(), "Started...\n") << session_.output();
    }

    Counters counters() { return last_counters(session_.output()).value_or(Counters{}); }

    // Presses e; the console prints the closed line in place of the status
    // block and the main thread "test is over!", in whichever order the two
    // threads get there.
    void close() {
        const size_t before = session_.mark();
        session_.type("e");
        ASSERT_TRUE(session_.expect(kClosedLine, kStep)) << session_.output();
        session_.rewind_to(before);
        ASSERT_TRUE(session_.expect("test is over!\n", kStep)) << session_.output();
    }

    // Presses e and checks the end: both end lines, exit status 0.
    void close_and_expect_clean_end() {
        ASSERT_NO_FATAL_FAILURE(close());
        const auto status = session_.wait_exit(kStep);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

private:
    static Launch with_env(Launch launch, const std::map<std::string, std::string>& env) {
        for (const auto& [name, value] : env) launch.env[name] = value;
        return launch;
    }

    pty::Session session_;
    Launch launch_;
};

#endif
