// The traffic test program started in a pseudo-terminal and brought to its
// running test, as the end-to-end tests, the kernel tests' neighbours and
// the measurement runs all do it: the Linux build as it is, or the Windows
// build under wine in a prefix of its own.
#ifndef TESTS_SUPPORT_TRAFFIC_LAUNCH_H
#define TESTS_SUPPORT_TRAFFIC_LAUNCH_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "pty_session/pty_session.h"

// How the program is started and how its terminal behaves.
struct TrafficLaunch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    pty::ScreenText::Source source = pty::ScreenText::Source::terminal;
    std::string enter = "\n";             // what ENTER sends at a prompt
    bool console_takes_terminal = false;  // wine's console: keys only once it has made the terminal raw
    bool nonblocking_input = false;       // standard input opened with O_NONBLOCK
    bool nonblocking_output = false;      // standard output opened with O_NONBLOCK
};

// program is a path; wine_prefix empty for the Linux build. With a
// bus_log_path (a Linux path; under wine the program is given it as Z:\...)
// the virtual device's bus log is on.
TrafficLaunch traffic_launch(
    const std::string& program, const std::string& wine_prefix = "", const std::string& bus_log_path = "");

// Starts the program as launched.
pty::Session start(const TrafficLaunch& launch);

// Enters can0_entry and then 1 at the first prompt, can1_entry and 1 at the
// second, each after its prompt shows. Returns an empty string, or what did
// not happen. What the program prints after the first prompt is still to be
// read by the next expect.
std::string answer_prompts(pty::Session& pty, const TrafficLaunch& launch, const std::string& can0_entry,
    const std::string& can1_entry, std::chrono::milliseconds step);

// The prompts answered with the rates, then the first status block.
std::string bring_to_running_test(
    pty::Session& pty, const TrafficLaunch& launch, unsigned kbit0, unsigned kbit1, std::chrono::milliseconds step);

#endif
