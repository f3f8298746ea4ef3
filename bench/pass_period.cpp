// Measures the sender's rhythm: how close the running program comes to the
// ceiling of its 10 ms pass (100 frames a second on each channel), next to
// the floor, a bare loop of the same 10 ms sleep measured in the same run.
//
// Each run measures the floor (sleep_loop) for SECONDS, then drives the
// program in a pseudo-terminal on the virtual device at 1000 kbit/s, sending
// for SECONDS. The program's frames are timed from the library's bus log: one
// write per frame on the bus. (The call trace is not used: it turns the
// lock-free poll off and adds a write per call, so it would measure itself.)
// ratio = (frames on can0 - 1) / (time from the first to the last * 100/s).
// Lost frames: those the other channel did not receive (its counter), and
// those missing from the bus log.
//
//   ./build/bin/pass_period ./build/bin/traffic_test [--seconds N] [--runs N]
//   ./build/bin/pass_period --wine PREFIX ./build/windows/bin/traffic_test.exe [--seconds N] [--runs N]
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/traffic_screen.h"
#include "bench/measurement_rows.h"
#include "pty_session/pty_session.h"
#include "support/traffic_launch.h"
#include "can/candump_log.h"

namespace {

using namespace std::chrono_literals;

struct Options {
    std::string program;
    std::string wine_prefix;
    int seconds = 10;
    int runs = 3;
};

struct Run {
    double floor_ratio = 0;
    double ratio = 0;
    long frames = 0;      // sent on both channels
    long lost = 0;        // not received by the other channel
    long not_logged = 0;  // sent but not in the bus log
};

bool under_wine(const Options& o) { return !o.wine_prefix.empty(); }

// Runs argv[0] (a path) with env added to this environment, without a
// shell, its standard error on /dev/null; what it printed, or nothing when it
// could not be started.
std::optional<std::string> output_of(
    const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || dup2(pipe_ends[1], STDOUT_FILENO) < 0 || dup2(null_fd, STDERR_FILENO) < 0) _exit(126);
        close(pipe_ends[0]);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string out;
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(pipe_ends[0], bytes, sizeof bytes);
        if (n > 0) {
            out.append(bytes, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The floor: the bare sleep loop, natively or under wine.
std::optional<double> measure_floor(const Options& o) {
    std::optional<std::string> printed;
    if (under_wine(o)) {
        const auto exe = std::filesystem::path(o.program).parent_path() / "sleep_loop.exe";
        printed = output_of({"/usr/bin/wine", exe.string(), std::to_string(o.seconds)},
            {{"WINEPREFIX", o.wine_prefix}, {"WINEDEBUG", "-all"}});
    } else {
        printed = output_of({SLEEP_LOOP_PATH, std::to_string(o.seconds)}, {});
    }
    if (!printed) return std::nullopt;
    const char* at = std::strstr(printed->c_str(), " s, ");
    if (at == nullptr) return std::nullopt;
    return std::strtod(at + 4, nullptr);
}

std::optional<Run> measure_program(const Options& o, Run run) {
    const std::string log_path = "/tmp/pass_period_bus_" + std::to_string(getpid()) + ".log";
    std::remove(log_path.c_str());
    const TrafficLaunch launch = traffic_launch(o.program, o.wine_prefix, log_path);
    pty::Session pty = start(launch);
    const auto fail = [&](const std::string& what) -> std::optional<Run> {
        std::fprintf(stderr, "pass_period: %s\n%s\n", what.c_str(), pty.output().c_str());
        return std::nullopt;
    };
    if (const std::string missing = bring_to_running_test(pty, launch, 1000, 1000, 60s); !missing.empty())
        return fail(missing);

    pty.type("\r");
    if (!pty.expect("Started...", 60s)) return fail("sending did not start");
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    pty.type("\r");
    if (!pty.expect("Stopped...", 60s)) return fail("sending did not stop");
    // A pass under way still sends; then everything sent has arrived when
    // both pairs of counters agree.
    std::this_thread::sleep_for(500ms);
    const bool drained = pty.wait_until(
        [](const std::string& screen) {
            const auto c = last_counters(screen);
            return c && c->recv1 == c->send4 && c->recv2 == c->send3;
        },
        5s);
    const Counters counters = last_counters(pty.output()).value_or(Counters{});
    pty.type("e");
    if (!pty.wait_exit(60s)) return fail("the program did not end");

    const measurement::LoggedBus logged = measurement::read_bus_log(log_path);
    std::remove(log_path.c_str());
    const auto per_s = measurement::frames_per_s(logged.times_s[0]);
    if (!per_s || logged.times_s[0].size() < 3) return fail("too few frames in the bus log");
    run.ratio = *per_s / 100.0;
    run.frames = counters.send3 + counters.send4;
    run.lost = drained ? run.frames - (counters.recv1 + counters.recv2) : run.frames;
    run.not_logged = run.frames - long(logged.times_s[0].size() + logged.times_s[1].size());
    return run;
}

void print_spread(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf(
        "%-26s min %.4f  median %.4f  max %.4f\n", what, values.front(), values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--wine" && i + 1 < args.size()) {
            o.wine_prefix = args[++i];
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            o.seconds = std::max(1, std::atoi(args[++i].c_str()));
        } else if (args[i] == "--runs" && i + 1 < args.size()) {
            o.runs = std::max(1, std::atoi(args[++i].c_str()));
        } else {
            o.program = args[i];
        }
    }
    if (o.program.empty()) {
        std::fprintf(stderr, "usage: pass_period [--wine PREFIX] PROGRAM [--seconds N] [--runs N]\n");
        return 2;
    }

    std::printf("%s, %d s of sending at 1000 kbit/s per run; ceiling 100 frames/s per channel\n",
        under_wine(o) ? "wine" : "Linux", o.seconds);
    std::printf("%-4s %-12s %-12s %-8s %-6s %-10s\n", "run", "floor", "program", "frames", "lost", "not logged");
    std::vector<double> floors;
    std::vector<double> ratios;
    for (int i = 1; i <= o.runs; ++i) {
        Run run;
        const auto floor = measure_floor(o);
        if (!floor) {
            std::fprintf(stderr, "pass_period: the sleep loop gave no figure\n");
            return 1;
        }
        run.floor_ratio = *floor;
        const auto measured = measure_program(o, run);
        if (!measured) return 1;
        std::printf("%-4d %-12.4f %-12.4f %-8ld %-6ld %-10ld\n", i, measured->floor_ratio, measured->ratio,
            measured->frames, measured->lost, measured->not_logged);
        std::fflush(stdout);
        floors.push_back(measured->floor_ratio);
        ratios.push_back(measured->ratio);
    }
    print_spread("floor (bare sleep loop)", floors);
    print_spread("program", ratios);
    return 0;
}
