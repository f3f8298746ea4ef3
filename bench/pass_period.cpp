// Measures the sender thread's pass period: runs the program in a
// pseudo-terminal on the virtual device at 1000 kbit/s with the library's
// call trace on, sends for a while, then reads the times of channel 0's
// transmit calls from the trace.
//
//   ./build/bin/pass_period ./build/bin/traffic_test [SECONDS]
//   ./build/bin/pass_period --wine PREFIX ./build/windows/bin/traffic_test.exe [SECONDS]
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_session.h"

namespace {

using namespace std::chrono_literals;

int fail(const std::string& message, const PtySession* pty = nullptr) {
    std::fprintf(stderr, "pass_period: %s\n", message.c_str());
    if (pty != nullptr) std::fprintf(stderr, "%s\n", pty->output().c_str());
    return 1;
}

std::vector<double> transmit_times(const std::string& trace_path) {
    std::ifstream trace(trace_path);
    std::vector<double> times;
    for (std::string line; std::getline(trace, line);) {
        if (line.find(" PELAX_Transmit(1,0,0,1) = 0 result=1") != std::string::npos) {
            times.push_back(std::strtod(line.c_str(), nullptr));
        }
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string wine_prefix;
    if (args.size() >= 2 && args[0] == "--wine") {
        wine_prefix = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return fail("usage: pass_period [--wine PREFIX] PROGRAM [SECONDS]");
    const std::string program = args[0];
    const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;

    const std::string trace_path = "/tmp/pass_period_trace_" + std::to_string(getpid()) + ".txt";
    std::vector<std::string> command{program};
    std::map<std::string, std::string> env{{"PELAX_TRACE", trace_path}};
    auto source = ScreenText::Source::terminal;
    std::string enter = "\n";
    if (!wine_prefix.empty()) {
        std::string windows_path = "Z:" + trace_path;
        std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
        command = {"/usr/bin/wine", program};
        env = {{"PELAX_TRACE", windows_path}, {"WINEPREFIX", wine_prefix}, {"WINEDEBUG", "-all"},
               {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
        source = ScreenText::Source::redrawing_console;
        enter = "\r";
    }

    PtySession pty(command, env, source);
    if (!pty.expect("plase input can0 baudrate(kbps):", 60s)) return fail("no first prompt", &pty);
    while (!wine_prefix.empty() && (pty.terminal_settings().c_lflag & ICANON) != 0) std::this_thread::sleep_for(10ms);
    pty.type("1000" + enter + "1" + enter);
    if (!pty.expect("plase input CAN1 Baudrate(kbps):", 60s)) return fail("no second prompt", &pty);
    pty.type("1000" + enter + "1" + enter);
    if (!pty.expect("------------------press e to close can and device", 60s)) return fail("no status", &pty);

    pty.type("\r");
    if (!pty.expect("Started...", 60s)) return fail("sending did not start", &pty);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    pty.type("\r");
    if (!pty.expect("Stopped...", 60s)) return fail("sending did not stop", &pty);
    pty.type("e");
    if (!pty.wait_exit(60s)) return fail("the program did not end", &pty);

    const std::vector<double> times = transmit_times(trace_path);
    std::remove(trace_path.c_str());
    if (times.size() < 3) return fail("too few passes in the trace");
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back((times[i] - times[i - 1]) * 1000.0);
    std::sort(gaps.begin(), gaps.end());
    const double mean = (times.back() - times.front()) * 1000.0 / double(times.size() - 1);
    const double median = gaps[gaps.size() / 2];
    const double p99 = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    std::printf("passes: %zu  mean period: %.3f ms (%.3f x 10 ms)  median: %.3f ms  99th percentile: %.3f ms\n",
                times.size(), mean, mean / 10.0, median, p99);
    return 0;
}
