// The traffic test from start to end, on the main thread.
#ifndef TRAFFIC_TEST_DRIVER_H
#define TRAFFIC_TEST_DRIVER_H

// Brings the device and both channels up, runs the traffic test until the
// operator closes it, prints "test is over!", waits 5 s and returns 0.
int run_traffic_test();

#endif
