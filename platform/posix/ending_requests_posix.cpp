#include "platform/ending_requests.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace platform {

namespace {

constexpr int kExitInterrupted = 130;

std::atomic<bool> requested{false};
std::atomic<int> ending_signal{0};

extern "C" void on_ending_signal(int sig) {
    ending_signal.store(sig);
    requested.store(true);
}

}  // namespace

void catch_ending_requests() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction found {};
        if (sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

const std::atomic<bool>& ending_requested() { return requested; }

bool ending_is_ctrl_c() { return ending_signal.load() == SIGINT; }

void note_output_error(int error) {
    // SIGPIPE has come already, unless it is ignored: then the run ends all
    // the same, with the status of output that could not be written.
    if (error == EPIPE) requested.store(true);
}

int end_as_asked(int status, bool ctrl_c_ends_normally) {
    const int sig = ending_signal.load();
    if (sig == 0) return status;
    if (sig == SIGINT) return ctrl_c_ends_normally ? status : kExitInterrupted;
    std::fflush(stdout);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return kExitInterrupted;
}

}  // namespace platform
