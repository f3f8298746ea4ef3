// The measurement run: drives the real program in a pseudo-terminal, as an
// operator would, on the virtual device, for every bit rate of the menu and
// one mismatched pair. Per rate: sending on for a set time, off, the queues
// drained, then e. From the program's own status lines, the library's bus
// log and /proc it makes one row per rate, and writes them as Markdown, CSV
// and (with gnuplot) a PNG plot. Frames are timed from the bus log (one
// write per frame); the call trace, which would slow what it measures, is
// never used.
//
//   ./build/bin/measurement_run [--wine PREFIX] PROGRAM [--seconds N] [--out DIR]
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/traffic_screen.h"
#include "pty_session/pty_session.h"
#include "support/traffic_launch.h"
#include "bench/measurement_rows.h"
#include "can/frame_bits.h"
#include "can/candump_log.h"
#include "can/menu_rates.h"
#include "platform/report_file.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kCeilingPerChannel = 100.0;  // one frame per 10 ms pass

struct RateCase {
    unsigned kbit0;
    unsigned kbit1;
};

struct Row {
    RateCase rate;
    double seconds = 0;
    double sent_per_s[2] = {};
    long sent[2] = {};
    long received[2] = {};        // received[0]: on channel 0, from channel 1
    measurement::Losses lost[2];  // lost[0]: sent by channel 0, not received by channel 1
    long highest_send_error = 0;
    double bus_load_pct = 0;
    double bus_limit_per_s = 0;  // program frames per second the bus carries at most
    double busiest_thread_cpu_pct = 0;
    double other_threads_cpu_pct = 0;   // the program's other threads and wine's own processes
    double wine_processes_cpu_pct = 0;  // of that, wine's own processes (wineserver, conhost, ...)
    double other_switches_per_s = 0;    // context switches of all those threads
    long peak_resident_kib = 0;
    bool drained = false;
};

struct Options {
    std::string wine_prefix;
    std::string program;
    int seconds = 10;
    std::string out = "measurements";
};

// What one thread has cost so far.
struct ThreadCost {
    pid_t pid = 0;
    long ticks = 0;     // CPU, user and system
    long switches = 0;  // context switches, voluntary and not
};

// Wine runs a program together with processes of its own (wineserver, the
// console host, services), all started with the prefix in their
// environment: those are counted with the program.
std::vector<pid_t> processes_of_prefix(const std::string& prefix) {
    std::vector<pid_t> pids;
    const std::string wanted = "WINEPREFIX=" + prefix;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == wanted) {
                pids.push_back(std::atoi(name.c_str()));
                break;
            }
        }
    }
    return pids;
}

// The cost of every thread of the processes, by thread id.
std::map<int, ThreadCost> thread_costs(const std::vector<pid_t>& pids) {
    std::map<int, ThreadCost> costs;
    for (const pid_t pid : pids) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream stat(entry.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');  // the thread name may hold spaces
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            ThreadCost cost;
            cost.pid = pid;
            for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15 of proc(5)
                if (i == 14 || i == 15) cost.ticks += std::atol(field.c_str());
            }
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.find("ctxt_switches:") != std::string::npos) {
                    cost.switches += std::atol(line.c_str() + line.find(':') + 1);
                }
            }
            costs[std::atoi(entry.path().filename().c_str())] = cost;
        }
    }
    return costs;
}

std::vector<pid_t> measured_processes(pid_t program, const std::string& wine_prefix) {
    std::vector<pid_t> pids = wine_prefix.empty() ? std::vector<pid_t>{} : processes_of_prefix(wine_prefix);
    if (std::find(pids.begin(), pids.end(), program) == pids.end()) pids.push_back(program);
    return pids;
}

long peak_resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

bool measure(const Options& options, const RateCase& rate, Row& row) {
    row.rate = rate;
    const std::string log_path = "/tmp/measurement_bus_" + std::to_string(getpid()) + ".log";
    std::remove(log_path.c_str());
    const TrafficLaunch launch = traffic_launch(options.program, options.wine_prefix, log_path);
    pty::Session pty = start(launch);
    const auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "measurement_run: %u/%u kbit/s: %s\n%s\n", rate.kbit0, rate.kbit1, what.c_str(),
            pty.output().c_str());
        return false;
    };
    if (const std::string missing = bring_to_running_test(pty, launch, rate.kbit0, rate.kbit1, 60s); !missing.empty()) {
        return fail(missing);
    }

    pty.type("\r");
    if (!pty.expect("Started...", 60s)) return fail("sending did not start");
    const auto started = Clock::now();
    const std::vector<pid_t> measured = measured_processes(pty.pid(), options.wine_prefix);
    const std::map<int, ThreadCost> costs_before = thread_costs(measured);
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const std::map<int, ThreadCost> costs_after = thread_costs(measured);
    const double window = std::chrono::duration<double>(Clock::now() - started).count();
    // Sending off. If the program had switched it off by itself, ENTER turns
    // it on again ("Started...") and the program switches it off again in
    // the same cycle while the error counts stay up: sending is off once the
    // send counters stand still.
    pty.type("\r");
    const auto toggle = pty.expect_any({"Stopped...", "Started..."}, 60s);
    if (!toggle) return fail("no answer to ENTER");
    if (*toggle == "Started...") {
        std::this_thread::sleep_for(500ms);
        const long before = last_counters(pty.output()).value_or(Counters{}).send3;
        std::this_thread::sleep_for(500ms);
        if (last_counters(pty.output()).value_or(Counters{}).send3 != before) {
            pty.type("\r");
            if (!pty.expect("Stopped...", 60s)) return fail("sending did not stop");
        }
    }

    // Drained: the counters have not moved for a second (or every frame arrived).
    Counters last{};
    auto still_since = Clock::now();
    const auto give_up = Clock::now() + 60s;
    while (Clock::now() < give_up) {
        std::this_thread::sleep_for(100ms);
        const Counters now = last_counters(pty.output()).value_or(Counters{});
        if (now.recv1 != last.recv1 || now.recv2 != last.recv2 || now.send3 != last.send3 || now.send4 != last.send4) {
            still_since = Clock::now();
            last = now;
        }
        if (now.recv1 == now.send4 && now.recv2 == now.send3 && now.send3 > 0) {
            row.drained = true;
            break;
        }
        if (Clock::now() - still_since > 1s) break;
    }
    row.peak_resident_kib = peak_resident_kib(pty.pid());
    pty.type("e");
    pty.wait_exit(60s);

    const std::string screen = pty.output();
    row.seconds = window;
    row.sent[0] = last.send3;
    row.sent[1] = last.send4;
    row.received[0] = last.recv1;
    row.received[1] = last.recv2;
    const measurement::LoggedBus logged = measurement::read_bus_log(log_path);
    if (logged.unread_lines > 0) {
        std::fprintf(stderr, "measurement_run: %u/%u kbit/s: %ld lines of the bus log '%s' are no candump line\n",
            rate.kbit0, rate.kbit1, logged.unread_lines, log_path.c_str());
    }
    row.lost[0] = measurement::losses(last.send3, long(logged.times_s[0].size()), last.recv2);
    row.lost[1] = measurement::losses(last.send4, long(logged.times_s[1].size()), last.recv1);
    can::CanFrame program_frame;
    program_frame.dlc = 8;
    program_frame.data[0] = 1;
    row.bus_limit_per_s = measurement::bus_limit_frames_per_s(std::min(rate.kbit0, rate.kbit1), program_frame);
    // Where every frame arrived and a pass's two frames fit in the 10 ms pass,
    // the bus log's times are the send times plus a constant, so they time
    // the sender exactly; elsewhere (frames waiting for the bus) the counters
    // over the harness's window say what was accepted.
    const bool frames_wait = row.bus_limit_per_s <= 2 * kCeilingPerChannel;
    for (int ch = 0; ch < 2; ++ch) {
        const auto timed = row.drained && !frames_wait ? measurement::frames_per_s(logged.times_s[ch]) : std::nullopt;
        row.sent_per_s[ch] = timed.value_or(double(row.sent[ch]) / window);
    }
    for (size_t at = screen.find("send error can0--"); at != std::string::npos;
         at = screen.find("send error can0--", at + 1)) {
        long e0 = 0, e1 = 0;
        if (std::sscanf(screen.c_str() + at, "send error can0--%ld can1--%ld", &e0, &e1) == 2) {
            row.highest_send_error = std::max({row.highest_send_error, e0, e1});
        }
    }
    // Over the time from the first logged frame to the last, but at least the sending window.
    row.bus_load_pct =
        rate.kbit0 == rate.kbit1 && logged.first_s >= 0
            ? measurement::bus_load_percent(logged.bits, rate.kbit0, std::max(logged.last_s - logged.first_s, window))
            : 0;

    // The program's busiest thread (the receive loop, busy by design) alone;
    // everything else, wine's processes included, together.
    struct Spent {
        long ticks;
        long switches;
        bool program;
    };
    std::vector<Spent> spent;
    for (const auto& [tid, after] : costs_after) {
        const auto before = costs_before.find(tid);
        const ThreadCost start = before == costs_before.end() ? ThreadCost{} : before->second;
        spent.push_back({after.ticks - start.ticks, after.switches - start.switches, after.pid == pty.pid()});
    }
    std::sort(spent.begin(), spent.end(),
        [](const Spent& a, const Spent& b) { return a.program != b.program ? a.program : a.ticks > b.ticks; });
    const double per_tick = 100.0 / (double(sysconf(_SC_CLK_TCK)) * window);
    if (!spent.empty() && spent[0].program) row.busiest_thread_cpu_pct = double(spent[0].ticks) * per_tick;
    for (size_t i = 1; i < spent.size(); ++i) {
        row.other_threads_cpu_pct += double(spent[i].ticks) * per_tick;
        if (!spent[i].program) row.wine_processes_cpu_pct += double(spent[i].ticks) * per_tick;
        row.other_switches_per_s += double(spent[i].switches) / window;
    }
    std::remove(log_path.c_str());
    return true;
}

std::string rate_label(const RateCase& r) {
    return r.kbit0 == r.kbit1 ? std::to_string(r.kbit0) : std::to_string(r.kbit0) + "/" + std::to_string(r.kbit1);
}

// Runs argv (looked up on PATH) in dir, without a shell; its exit status,
// 127 when it cannot be started.
int run_in(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return 127;
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes the rows to the --out folder; false, with a message, when it cannot.
bool write_outputs(const Options& options, const std::vector<Row>& rows) {
    std::string markdown =
        "| kbit/s | sent/s can0 | sent/s can1 | of ceiling | queued at end can0→can1 | overrun can0→can1 "
        "| queued at end can1→can0 | overrun can1→can0 | drained | highest send error "
        "| bus load % | bus limit frames/s | busiest thread CPU % | everything else CPU % | of which wine's processes "
        "% "
        "| everything else switches/s | peak RSS KiB |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    std::string csv =
        "kbit0,kbit1,seconds,sent0,sent1,sent_per_s0,sent_per_s1,ratio_to_ceiling,received0,received1,"
        "queued_at_end0,overrun0,queued_at_end1,overrun1,"
        "drained,highest_send_error,bus_load_pct,bus_limit_per_s,busiest_thread_cpu_pct,other_threads_cpu_pct,"
        "wine_processes_cpu_pct,other_switches_per_s,peak_rss_kib\n";
    std::string plot_data;
    char line[512];
    for (const Row& r : rows) {
        const double ratio = (r.sent_per_s[0] + r.sent_per_s[1]) / (2 * kCeilingPerChannel);
        std::snprintf(line, sizeof line,
            "| %s | %.1f | %.1f | %.3f | %ld | %ld | %ld | %ld | %s | %ld | %.1f | %.1f | %.0f | %.1f | %.1f | %.0f "
            "| %ld |\n",
            rate_label(r.rate).c_str(), r.sent_per_s[0], r.sent_per_s[1], ratio, r.lost[0].queued_at_end,
            r.lost[0].overrun, r.lost[1].queued_at_end, r.lost[1].overrun, r.drained ? "yes" : "no",
            r.highest_send_error, r.bus_load_pct, r.bus_limit_per_s, r.busiest_thread_cpu_pct, r.other_threads_cpu_pct,
            r.wine_processes_cpu_pct, r.other_switches_per_s, r.peak_resident_kib);
        markdown += line;
        std::snprintf(line, sizeof line,
            "%u,%u,%.2f,%ld,%ld,%.2f,%.2f,%.4f,%ld,%ld,%ld,%ld,%ld,%ld,%d,%ld,%.2f,%.2f,%.1f,%.1f,%.1f,%.0f,%ld\n",
            r.rate.kbit0, r.rate.kbit1, r.seconds, r.sent[0], r.sent[1], r.sent_per_s[0], r.sent_per_s[1], ratio,
            r.received[0], r.received[1], r.lost[0].queued_at_end, r.lost[0].overrun, r.lost[1].queued_at_end,
            r.lost[1].overrun, r.drained ? 1 : 0, r.highest_send_error, r.bus_load_pct, r.bus_limit_per_s,
            r.busiest_thread_cpu_pct, r.other_threads_cpu_pct, r.wine_processes_cpu_pct, r.other_switches_per_s,
            r.peak_resident_kib);
        csv += line;
        if (r.rate.kbit0 == r.rate.kbit1) {
            std::snprintf(line, sizeof line, "%u %.2f %.2f %.2f\n", r.rate.kbit0, r.sent_per_s[0] + r.sent_per_s[1],
                double(r.received[0] + r.received[1]) / r.seconds, r.bus_limit_per_s);
            plot_data += line;
        }
    }
    std::fputs(markdown.c_str(), stdout);
    // No shell, and no path inside the plot script: the folder's name is
    // only ever a path given to the system.
    const std::filesystem::path out(options.out);
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "measurement_run: cannot make '%s': %s\n", options.out.c_str(), error.message().c_str());
        return false;
    }
    const std::pair<const char*, std::string> files[] = {
        {"measurements.md", markdown},
        {"measurements.csv", csv},
        {"plot.dat", plot_data},
        {"plot.gp",
            "set terminal pngcairo size 900,600\n"
            "set output 'measurements.png'\n"
            "set logscale xy\nset yrange [1:20000]\nset xlabel 'bit rate (kbit/s)'\nset ylabel 'frames per second, "
            "both channels'\n"
            "set key top left\nset grid\n"
            "plot 'plot.dat' using 1:2 with linespoints title 'sent', \\\n"
            "     '' using 1:3 with linespoints title 'delivered', \\\n"
            "     '' using 1:4 with lines dashtype 2 title 'bus limit', \\\n"
            "     200 with lines dashtype 3 title 'ceiling of the 10 ms pass'\n"},
    };
    for (const auto& [name, text] : files) {
        // Each file this run's, whole, or not there at all.
        const std::string path = (out / name).string();
        platform::ReportFile file;
        if (!file.prepare(path, "'" + path + "'").empty() || !file.commit(text).empty()) {
            std::fprintf(stderr, "measurement_run: cannot write '%s'\n", path.c_str());
            return false;
        }
    }
    const int plotted = run_in(out, {"gnuplot", "plot.gp"});
    if (plotted == 127) {
        std::fprintf(stderr, "measurement_run: gnuplot not found, no plot\n");
    } else if (plotted != 0) {
        std::fprintf(stderr, "measurement_run: gnuplot failed (status %d), no plot\n", plotted);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--wine" && i + 1 < args.size()) {
            options.wine_prefix = args[++i];
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            options.seconds = std::max(1, std::atoi(args[++i].c_str()));
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            options.out = args[++i];
        } else {
            options.program = args[i];
        }
    }
    if (options.program.empty()) {
        std::fprintf(stderr, "usage: measurement_run [--wine PREFIX] PROGRAM [--seconds N] [--out DIR]\n");
        return 2;
    }
    // Each menu rate on both channels, and one pair at different rates.
    std::vector<RateCase> rates;
    for (const uint32_t kbit : can::kMenuRatesKbit) rates.push_back({kbit, kbit});
    rates.push_back({500, 250});
    std::vector<Row> rows;
    for (const RateCase& rate : rates) {
        Row row;
        if (!measure(options, rate, row)) return 1;
        std::fprintf(stderr, "measured %s kbit/s\n", rate_label(rate).c_str());
        rows.push_back(row);
    }
    return write_outputs(options, rows) ? 0 : 1;
}
