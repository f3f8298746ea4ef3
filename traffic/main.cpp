#include "traffic/test_driver.h"

int main() { return run_traffic_test(); }
