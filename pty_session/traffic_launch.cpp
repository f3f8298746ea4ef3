/*
 * Builds the command line, environment and console settings for one run of the test program, then
 * drives that run through its two rate prompts to the first status block. The TrafficLaunch
 * returned by the first step must be passed to the second, because its enter string and under_wine
 * flag decide how keys are sent. Each wait for screen text is limited by kWait, and the first that
 * fails is named in the returned string.
 */
#include "pty_session/traffic_launch.h"

#include <termios.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "pty_session/program_screen.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 60s;

std::string windows_path(const std::string& path) {
    std::string shown = "Z:";
    shown += path;
    // "/tmp/bus.log" becomes "Z:\tmp\bus.log"; wine maps drive Z: to the Linux root by default, so
    // the path must be absolute.
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

// A rate, then 1 to keep it, each with its ENTER.
std::string rate_entry(unsigned kbit, const std::string& enter) {
    // For 500 and "\r" the keys are "500\r1\r".
    std::string keys = std::to_string(kbit);
    keys += enter;
    keys += '1';
    keys += enter;
    return keys;
}

}  // namespace

TrafficLaunch traffic_launch(const std::string& program, const std::string& wine_prefix,
                             const std::string& bus_log_path) {
    TrafficLaunch launch;
    if (wine_prefix.empty()) {
        launch.argv = {program};
        launch.env = {{"PELAX_BUS_LOG", bus_log_path}};
        return launch;
    }
    launch.argv = {"/usr/bin/wine", program};
    // "-all" silences wine's debug messages, and the empty override disables mscoree and mshtml,
    // so a fresh prefix does not ask to install Mono or Gecko.
    launch.env = {{"PELAX_BUS_LOG", windows_path(bus_log_path)}, {"WINEPREFIX", wine_prefix}, {"WINEDEBUG", "-all"},
                  {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    launch.source = ScreenText::Source::redrawing_console;
    launch.enter.assign(1, '\r');  // wine's console reads CR as ENTER
    launch.under_wine = true;
    return launch;
}

std::string bring_to_running_test(PtySession& pty, const TrafficLaunch& launch, unsigned kbit0, unsigned kbit1) {
    if (!pty.expect("plase input can0 baudrate(kbps):", kWait)) return "no first prompt";
    // Wine's console puts the terminal in raw mode itself; keys typed before
    // that would be cooked by the terminal.
    while (launch.under_wine && (pty.terminal_settings().c_lflag & ICANON) != 0) std::this_thread::sleep_for(10ms);
    pty.type(rate_entry(kbit0, launch.enter));
    if (!pty.expect("plase input CAN1 Baudrate(kbps):", kWait)) return "no second prompt";
    pty.type(rate_entry(kbit1, launch.enter));
    if (!pty.expect(kBlockEnd, kWait)) return "no status block";
    return {};
}
