// A clean slate for tests of the program's parts: the fake library emptied,
// the close gate open, the shared words zero.
#ifndef TESTS_TRAFFIC_FIXTURE_H
#define TESTS_TRAFFIC_FIXTURE_H

#include <gtest/gtest.h>

#include "fake_device/fake_device.h"
#include "traffic/library_gate.h"
#include "traffic/shared_state.h"

using namespace traffic;

class TrafficTest : public testing::Test {
protected:
    void SetUp() override {
        fake_device::reset();
        library_gate_reset_for_test();
        for (auto* word : {&send_enabled, &device_closed, &test_recv_count1, &test_recv_count2, &test_send_count3,
                 &test_send_count4}) {
            word->store(0);
        }
    }
};

#endif
