// Keeps library calls from overlapping or following the close sequence.
//
// The receive loop and the sender wrap each pass of library calls in
// library_pass_begin()/library_pass_end(). The console thread's close waits
// until no pass is under way, then closes; from then on every pass is
// refused. The pass path costs two atomic increments and one load: no lock.
#ifndef TRAFFIC_LIBRARY_GATE_H
#define TRAFFIC_LIBRARY_GATE_H

namespace traffic {

// True: the caller may make its pass of library calls and must end it with
// library_pass_end(). False once the close has begun: make no call.
bool library_pass_begin();
void library_pass_end();

// Waits for the passes under way, then closes channel 0, channel 1, the
// device and the library, in that order. Later calls do nothing.
// For one thread only (the console thread).
void library_close();

// True once library_close() has run: the library must not be called again.
bool library_closed();

// Puts the gate back to open. For tests only.
void library_gate_reset_for_test();

}  // namespace traffic

#endif
