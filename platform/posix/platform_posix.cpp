#include "platform/platform.h"

#include <fcntl.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include "platform/console.h"

namespace platform {

namespace {
// About as far above normal as the Windows high priority class is; only a
// privileged process gets it.
constexpr int kRaisedNice = -10;
}  // namespace

void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself: the ones below it are open.
        const int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            (void)dup2(null_fd, fd);
            (void)close(null_fd);
        }
    }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void raise_process_priority() { (void)setpriority(PRIO_PROCESS, 0, kRaisedNice); }

void detail::start_detached(ThreadEntry entry) {
    try {
        std::thread([entry] { entry(nullptr); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot start a thread: %s\n", e.what());
        console_restore();
        std::exit(EXIT_FAILURE);
    }
}

// The kernel lets a sleep run late by the thread's timer slack (50 us by
// default) to batch wake-ups. The smallest slack makes the 10 ms pass as
// exact as the timers allow; threads started afterwards inherit it.
namespace {
long saved_timer_slack_ns = -1;
}  // namespace

void begin_precise_sleeps() {
#ifdef PR_SET_TIMERSLACK
    if (saved_timer_slack_ns >= 0) return;
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack >= 0 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) saved_timer_slack_ns = slack;
#endif
}

void end_precise_sleeps() {
#ifdef PR_SET_TIMERSLACK
    if (saved_timer_slack_ns < 0) return;
    (void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_timer_slack_ns), 0, 0, 0);
    saved_timer_slack_ns = -1;
#endif
}

void sleep_ms(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

}  // namespace platform
