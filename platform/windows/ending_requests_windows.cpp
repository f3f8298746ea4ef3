#include "platform/ending_requests.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

constexpr int kExitInterrupted = 130;
// Windows ends a process 5 s after a close, logoff or shutdown event reached
// it; the handler lets it go a little before, reports written or not.
constexpr DWORD kHeldAtMostMs = 4500;

enum Request : int { kNone, kCtrlC, kReaderGone, kOther };

std::atomic<bool> requested{false};
std::atomic<int> request{kNone};
HANDLE reports_written = nullptr;

void note(Request what) {
    int none = kNone;
    (void)request.compare_exchange_strong(none, what);
    requested.store(true);
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: note(kCtrlC); return TRUE;
        case CTRL_BREAK_EVENT: note(kOther); return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: not before the reports are.
            note(kOther);
            if (reports_written != nullptr) (void)WaitForSingleObject(reports_written, kHeldAtMostMs);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void catch_ending_requests() {
    reports_written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
}

const std::atomic<bool>& ending_requested() { return requested; }

bool ending_is_ctrl_c() { return request.load() == kCtrlC; }

void note_output_error(int error) {
    // The C runtime gives EPIPE for a pipe whose reader closed it, EINVAL
    // for the same (ERROR_NO_DATA) on some versions.
    if (error == EPIPE || error == EINVAL) note(kReaderGone);
}

int end_as_asked(int status, bool ctrl_c_ends_normally) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (reports_written != nullptr) (void)SetEvent(reports_written);
    const int what = request.load();
    if (what == kNone || what == kReaderGone || (what == kCtrlC && ctrl_c_ends_normally)) return status;
    return kExitInterrupted;
}

}  // namespace platform
