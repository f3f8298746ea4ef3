// The ways a run is asked to end before its time, caught so that it can
// close the channels (the SocketCAN library then puts the interfaces back as
// found), let the library go and write its reports first.
//
// POSIX: SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGPIPE; a signal ignored at
// start (nohup) stays ignored. Windows: Ctrl-C, Ctrl-Break and the console's
// close, logoff and shutdown events. Both: a write to standard output that
// fails because its reader has gone (`| head`).
#ifndef PLATFORM_ENDING_REQUESTS_H
#define PLATFORM_ENDING_REQUESTS_H

#include <atomic>

namespace platform {

// Call once, before the device library.
void catch_ending_requests();

// Set once a request came; what the run's loops watch.
const std::atomic<bool>& ending_requested();

// True when the request was Ctrl-C.
bool ending_is_ctrl_c();

// A write to standard output failed with error; when that is because the
// reader went away, the run ends after the rate under way, as on SIGPIPE
// (where SIGPIPE is ignored, and on Windows, with the status the run gives
// output that could not be written).
void note_output_error(int error);

// Once the reports are written: the status the process ends with. After
// SIGTERM, SIGHUP or SIGPIPE the process ends by that signal (output
// flushed) as the shell and a supervisor expect; after Ctrl-C 130, or status
// where Ctrl-C is the normal way to end (ctrl_c_ends_normally); with no
// request, status. On Windows Ctrl-C (unless it ends normally), Ctrl-Break
// and the console events give 130, a reader gone status; and
// a close, logoff or shutdown event, which holds the process until its
// reports are written (for as long as Windows gives), lets it end now.
int end_as_asked(int status, bool ctrl_c_ends_normally = false);

}  // namespace platform

#endif
