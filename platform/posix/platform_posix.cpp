#include "platform/platform.h"

#include <sys/resource.h>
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

void raise_process_priority() {
    (void)setpriority(PRIO_PROCESS, 0, kRaisedNice);
}

void detail::start_detached(ThreadEntry entry) {
    try {
        std::thread([entry] { entry(nullptr); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot start a thread: %s\n", e.what());
        console_restore();
        std::exit(EXIT_FAILURE);
    }
}

// clock_nanosleep is as precise as the kernel's timers already.
void begin_precise_sleeps() {}
void end_precise_sleeps() {}

void sleep_ms(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

}  // namespace platform
