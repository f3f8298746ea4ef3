// The program from start to end, on the main thread: start-up, board report,
// both bring-ups, the threads, the receive loop and the end.
#ifndef TRAFFIC_PROGRAM_FLOW_H
#define TRAFFIC_PROGRAM_FLOW_H

namespace traffic {

// Brings the device and both channels up, runs the traffic test until the
// operator closes it, prints "test is over!", waits 5 s and returns 0, or 1
// when some of its output could not be written (with a message on stderr).
int run_traffic_test();

}  // namespace traffic

#endif
