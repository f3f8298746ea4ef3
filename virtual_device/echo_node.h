// The answer of the virtual bus's echo node (PELAX_ECHO_NODE): a remote
// device under test of the full-duplex echo test.
#ifndef VIRTUAL_DEVICE_ECHO_NODE_H
#define VIRTUAL_DEVICE_ECHO_NODE_H

#include <optional>

#include "virtual_device/bus_model.h"

namespace virtual_device {

// A test frame (standard data frame 0x77, any length) answered as the test's
// device under test answers it: 0x78, every byte + 1. Nothing for any other
// frame.
std::optional<CanFrame> echo_test_answer(const CanFrame& frame);

}  // namespace virtual_device

#endif
