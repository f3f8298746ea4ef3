// The Windows build under wine, driven in a pseudo-terminal: wine's console
// reads its keys from there (on a pipe _kbhit() sees nothing).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/traffic_program.h"
#include "support/read_file.h"

namespace {

// The cross-built program, or another copy of it (the unpacked zip) named by
// TRAFFIC_WINDOWS_PROGRAM.
std::string program_path() {
    // An empty variable counts as unset, so the path built in is used then too. The result may
    // itself be empty, which SetUp() takes as having no Windows build.
    const char* other = std::getenv("TRAFFIC_WINDOWS_PROGRAM");
    return other != nullptr && *other != '\0' ? other : WINDOWS_PROGRAM_PATH;
}

// Replaces only the first argument, with wine, and leaves the other arguments, the environment and
// the source as traffic_launch() made them.
Launch windows_program() {
    Launch launch = traffic_launch(program_path(), WINE_PREFIX);
    launch.argv[0] = WINE_PATH;
    return launch;
}

class WindowsBuild : public testing::Test {
protected:
    // A skip in SetUp() keeps the test body from running, so no test here tries to start a program
    // or a wine that is absent.
    void SetUp() override {
        if (program_path().empty()) {
            GTEST_SKIP() << "no Windows build: the mingw-w64 cross compiler was not found";
        }
        if (std::string(WINE_PATH).empty()) GTEST_SKIP() << "wine is not installed";
    }
};

TEST_F(WindowsBuild, RunsTheTrafficTestAndEndsCleanly) {
    TrafficProgram program(windows_program());
    pty::Session& pty = program.pty();
    // Taken before the first prompt is answered, so that the comparison at the end shows whether
    // the terminal was given back as found.
    const termios before = pty.terminal_settings();
    // A fatal failure inside a helper returns only from that helper; the macro makes it end this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(pty.expect(kChannel0Ok, kStep)) << pty.output();
    ASSERT_TRUE(pty.expect(kChannel1Ok, kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();

    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();
    // Waits for 20 frames each way, so that the stop below interrupts traffic that really runs in
    // both directions.
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.send3 >= 20 && c.send4 >= 20; }))
        << pty.output();
    pty.type("\r");
    ASSERT_TRUE(pty.expect("Stopped...\n", kStep)) << pty.output();
    // Frames sent just before the stop may be counted as received a little later, so the match is
    // waited for. The pairs cross: with send3 at 25, recv2 must reach 25, and recv1 must reach
    // send4. Requiring send3 > 0 keeps counters that are all zero from passing.
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) {
        return c.send3 > 0 && c.recv1 == c.send4 && c.recv2 == c.send3;
    })) << pty.output();
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
}

TEST_F(WindowsBuild, StopsSendingByItselfWhenTheRatesDiffer) {
    TrafficProgram program(windows_program());
    pty::Session& pty = program.pty();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("500", "250"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    // The two dashes belong to the text of the line, so this expects a send error count of 128 on
    // both channels, not -128.
    ASSERT_NO_FATAL_FAILURE(program.expect_send_stop_after("send error can0--128 can1--128\n"));
    EXPECT_EQ(program.counters().recv1, 0);
    ASSERT_NO_FATAL_FAILURE(program.close_and_expect_clean_end());
}

// Ctrl-C ends the program as Windows ends one on Ctrl-C: with
// STATUS_CONTROL_C_EXIT, of which wine passes on the low byte, and the
// terminal as it was found.
TEST_F(WindowsBuild, CtrlCEndsItAsWindowsEndsAProgramOnCtrlC) {
    // 0xC000013A & 0xff is 0x3A, or 58: an exit status on the Unix side holds just eight bits.
    constexpr int kControlCExitLowByte = 0xC000013A & 0xff;
    TrafficProgram program(windows_program());
    pty::Session& pty = program.pty();
    const termios before = pty.terminal_settings();
    ASSERT_NO_FATAL_FAILURE(program.answer_prompts("1000", "1000"));
    ASSERT_TRUE(program.wait_for_test_running()) << pty.output();
    pty.type("\r");
    ASSERT_TRUE(pty.expect("Started...\n", kStep)) << pty.output();
    ASSERT_TRUE(program.wait_for_counters([](const Counters& c) { return c.send3 >= 20; })) << pty.output();
    pty.type("\x03");
    const auto status = pty.wait_exit(kStep);
    ASSERT_TRUE(status.has_value()) << "Ctrl-C did not end the program";
    // WEXITSTATUS has a meaning only for a process that exited by itself, so an end by a signal
    // has to be ruled out first.
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), kControlCExitLowByte);
    EXPECT_TRUE(pty::same_settings(pty.terminal_settings(), before));
}

// Ctrl-C in the console ends traffic_check.exe as it ends the Linux build:
// the rate under way cut short, both reports written and saying so, 130.
TEST_F(WindowsBuild, CtrlCEndsTheCheckWithBothReports) {
    // The check is looked for beside the program, so naming an unpacked copy in
    // TRAFFIC_WINDOWS_PROGRAM tests the check of that same copy.
    const std::filesystem::path folder = std::filesystem::path(program_path()).parent_path();
    const std::string check = (folder / "traffic_check.exe").string();
    const std::string json = testing::TempDir() + "wine_ctrl_c_" + std::to_string(getpid()) + ".json";
    const std::string junit = testing::TempDir() + "wine_ctrl_c_" + std::to_string(getpid()) + ".xml";
    // The process id keeps the names of parallel runs apart; removing leftovers makes sure that a
    // report found later was written by this run.
    std::remove(json.c_str());
    std::remove(junit.c_str());
    Launch launch = windows_program();
    // Wine maps drive Z: to the Unix root by default, so the program writes to Z:/tmp/x.json what
    // read_file() finds at /tmp/x.json.
    launch.argv = {
        WINE_PATH, check, "--rates", "125,250", "--seconds", "30", "--json", "Z:" + json, "--junit", "Z:" + junit};
    pty::Session pty(launch.argv, launch.env, launch.source);
    // Ctrl-C must arrive while the first rate is under way; its 30 seconds leave time for that
    // once the first progress text appears.
    ASSERT_TRUE(pty.expect("frames sent", kStep)) << pty.output();
    pty.type("\x03");
    const auto status = pty.wait_exit(kStep);
    ASSERT_TRUE(status.has_value()) << "Ctrl-C did not end the check\n" << pty.output();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 130) << pty.output();
    EXPECT_NE(read_file(json).find("\"interrupted\": true"), std::string::npos) << read_file(json);
    EXPECT_NE(read_file(junit).find("interrupted"), std::string::npos) << read_file(junit);
    // An empty report would pass this line too, but the search for "interrupted" above has already
    // shown that the report has content.
    EXPECT_EQ(read_file(json).find("\"kbit\": 250"), std::string::npos) << "the next rate ran";
    std::remove(json.c_str());
    std::remove(junit.c_str());
}

}  // namespace
