/*
 * Builds the command line, environment and terminal behaviour for a native or a wine run, then
 * drives the started program past its two prompts. The launch that start() was given must also be
 * passed to the prompt functions, because the ENTER string and the wait for a raw terminal are
 * taken from it. Failures come back as text, with an empty string for success.
 */
#include "support/traffic_launch.h"

#include <algorithm>

#include "support/traffic_screen.h"

namespace {

// Prefixes the drive and turns the slashes round: "/tmp/bus.log" becomes "Z:\tmp\bus.log". The
// path should be absolute, since without the leading slash the result would be relative to the
// drive's current directory.
std::string windows_path(const std::string& path) {
    std::string shown = "Z:";
    shown += path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

}  // namespace

TrafficLaunch traffic_launch(
    const std::string& program, const std::string& wine_prefix, const std::string& bus_log_path) {
    TrafficLaunch launch;
    if (wine_prefix.empty()) {
        launch.argv = {program};
        if (!bus_log_path.empty()) launch.env = {{"PELAX_BUS_LOG", bus_log_path}};
        return launch;
    }
    launch.argv = {"/usr/bin/wine", program};
    // Wine's own debug messages are silenced so they do not mix with the program's screen, and the
    // empty override disables mscoree and mshtml.
    launch.env = {{"WINEPREFIX", wine_prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    if (!bus_log_path.empty()) launch.env["PELAX_BUS_LOG"] = windows_path(bus_log_path);
    launch.source = pty::ScreenText::Source::redrawing_console;
    launch.enter.assign(1, '\r');  // wine's console reads CR as ENTER
    launch.console_takes_terminal = true;
    return launch;
}

pty::Session start(const TrafficLaunch& launch) {
    return pty::Session(launch.argv, launch.env, launch.source, launch.nonblocking_input, launch.nonblocking_output);
}

std::string answer_prompts(pty::Session& pty, const TrafficLaunch& launch, const std::string& can0_entry,
    const std::string& can1_entry, std::chrono::milliseconds step) {
    const size_t start = pty.mark();
    if (!pty.expect("plase input can0 baudrate(kbps):", step)) return "no first prompt";
    // A console that does its own line editing puts the terminal in raw mode
    // first; keys typed before that would be cooked by the terminal.
    if (launch.console_takes_terminal && !pty.wait_for_raw_terminal(step)) return "the console never took the terminal";
    pty.type(can0_entry + launch.enter);
    // The same prompt comes back after an entry other than 1. Waiting for it before typing the
    // confirming 1 shows that the entry has been read.
    if (!pty.expect("plase input can0 baudrate(kbps):", step)) return "no first prompt again";
    pty.type("1" + launch.enter);
    if (!pty.expect("plase input CAN1 Baudrate(kbps):", step)) return "no second prompt";
    pty.type(can1_entry + launch.enter);
    if (!pty.expect("plase input CAN1 Baudrate(kbps):", step)) return "no second prompt again";
    pty.type("1" + launch.enter);
    // Goes back to the mark taken before the first prompt, so output already passed over here can
    // be matched again. The early returns above leave the position where it was.
    pty.rewind_to(start);
    return {};
}

std::string bring_to_running_test(
    pty::Session& pty, const TrafficLaunch& launch, unsigned kbit0, unsigned kbit1, std::chrono::milliseconds step) {
    if (std::string problem = answer_prompts(pty, launch, std::to_string(kbit0), std::to_string(kbit1), step);
        !problem.empty()) {
        return problem;
    }
    // The awaited text is the block's last line, so on success the counters above it have arrived
    // too.
    if (!pty.expect(kBlockEnd, step)) return "no status block";
    return {};
}
