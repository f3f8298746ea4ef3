// Starting the traffic test for a measurement and bringing it to its running
// test: the Linux build as it is, or the Windows build under wine in a prefix
// of its own, each with the virtual device's bus log on.
#ifndef PTY_SESSION_TRAFFIC_LAUNCH_H
#define PTY_SESSION_TRAFFIC_LAUNCH_H

#include <map>
#include <string>
#include <vector>

#include "pty_session/pty_session.h"

struct TrafficLaunch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ScreenText::Source source = ScreenText::Source::terminal;
    std::string enter = "\n";  // what ENTER sends at a prompt
    bool under_wine = false;
};

// program is a path; wine_prefix empty for the Linux build. bus_log_path is
// a Linux path; under wine the program is given it as Z:\...
TrafficLaunch traffic_launch(const std::string& program, const std::string& wine_prefix,
                             const std::string& bus_log_path);

// Enters kbit0 and kbit1 at the two prompts and waits for the first status
// block. Returns an empty string, or what did not happen.
std::string bring_to_running_test(PtySession& pty, const TrafficLaunch& launch, unsigned kbit0, unsigned kbit1);

#endif
