/*
 * Runs the traffic test; its result becomes the process exit status.
 */
#include "traffic/program_flow.h"

int main() { return traffic::run_traffic_test(); }
