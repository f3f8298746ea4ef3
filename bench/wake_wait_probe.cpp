// How long a thread that waits on a condition variable stays runnable
// before it runs, beside a main thread that busy-polls, as the console
// program's threads are laid out: the main thread polls, a waiter sleeps on
// a condition variable, a third thread wakes it every 10 ms. Prints the worst
// wait from wake-up to running for each half second, then the worst of all.
//
//   wake_wait_probe [--seconds N] [--nice N] [--own-session] [--autogroup-nice N]
//
// --nice sets the process's nice value before its threads start (the program
// raises itself to -10 as root); --own-session runs the probe in a session of
// its own (a new autogroup, as a program in a terminal of its own gets);
// --autogroup-nice then sets that autogroup's nice value.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 3.0;
    std::optional<int> nice;
    bool own_session = false;
    std::optional<int> autogroup_nice;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: wake_wait_probe [--seconds N] [--nice N] [--own-session] [--autogroup-nice N]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--seconds" && has_value) {
            options.seconds = std::atof(argv[++i]);
        } else if (arg == "--nice" && has_value) {
            options.nice = std::atoi(argv[++i]);
        } else if (arg == "--own-session") {
            options.own_session = true;
        } else if (arg == "--autogroup-nice" && has_value) {
            options.autogroup_nice = std::atoi(argv[++i]);
        } else {
            usage();
        }
    }
    return options;
}

// A wake-up handed from the waker to the waiter, with when it was made.
struct WaitRecord {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    Clock::time_point woken_at;
    bool stop = false;
};

int probe(const Options& options) {
    if (options.nice && setpriority(PRIO_PROCESS, 0, *options.nice) != 0) {
        std::perror("setpriority");
        return 1;
    }
    if (options.autogroup_nice) {
        std::ofstream autogroup("/proc/self/autogroup");
        autogroup << *options.autogroup_nice << std::flush;
        if (!autogroup) {
            std::fprintf(stderr, "cannot set the autogroup's nice value to %d\n", *options.autogroup_nice);
            return 1;
        }
    }
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    const auto half_second = std::chrono::milliseconds(500);
    const size_t slots = static_cast<size_t>(options.seconds * 2.0) + 1;
    std::vector<long long> worst_us(slots, 0);

    WaitRecord record;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(record.mutex);
        for (;;) {
            record.wake.wait(lock, [&] { return record.woken || record.stop; });
            if (record.stop) return;
            const auto now = Clock::now();
            const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(now - record.woken_at).count();
            const size_t slot = std::min(slots - 1, static_cast<size_t>((now - start) / half_second));
            worst_us[slot] = std::max(worst_us[slot], static_cast<long long>(waited));
            record.woken = false;
        }
    });
    std::thread waker([&] {
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard<std::mutex> lock(record.mutex);
            if (record.woken) continue;  // the last wake-up is still waiting: its wait keeps counting
            record.woken = true;
            record.woken_at = Clock::now();
            record.wake.notify_one();
        }
        std::lock_guard<std::mutex> lock(record.mutex);
        record.stop = true;
        record.wake.notify_one();
    });
    std::atomic<unsigned long long> polls{0};
    while (Clock::now() < end) polls.fetch_add(1, std::memory_order_relaxed);  // the busy-polling main thread
    waker.join();
    waiter.join();

    long long worst = 0;
    std::printf("worst wait per half second (us):");
    for (const long long us : worst_us) {
        std::printf(" %lld", us);
        worst = std::max(worst, us);
    }
    std::printf("\nworst wait: %.1f ms\n", static_cast<double>(worst) / 1000.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!options.own_session) return probe(options);
    // A process group leader cannot start a session: the child does.
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        if (setsid() < 0) {
            std::perror("setsid");
            _exit(1);
        }
        const int result = probe(options);
        std::fflush(stdout);
        _exit(result);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
