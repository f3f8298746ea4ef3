// The traffic test from start to end, on the main thread.
#ifndef TRAFFIC_TEST_DRIVER_H
#define TRAFFIC_TEST_DRIVER_H

// Brings the device and both channels up, runs the traffic test until the
// operator closes it, prints "test is over!", waits 5 s and returns 0, or 1
// when some of its output could not be written (with a message on stderr).
int run_traffic_test();

#endif
