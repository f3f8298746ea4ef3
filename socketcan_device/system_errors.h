// The library's result code for a failed system call.
#ifndef SOCKETCAN_DEVICE_SYSTEM_ERRORS_H
#define SOCKETCAN_DEVICE_SYSTEM_ERRORS_H

#include <cstdint>

namespace socketcan_device {

// What the library was doing when the call failed; the same errno means
// different things at different steps.
enum class Step {
    find_interface,        // looking the interface up by name
    configure_bit_timing,  // setting bit rate and sample point over netlink
    bring_up,              // setting the interface up or down
    open_socket,           // socket(), setsockopt(), bind()
    use_socket,            // send() and recv() on an open channel
};

// A code of device/error_codes.h, never 0. EMEDIUMTYPE is the library's own
// finding that a link is not a CAN interface, at whatever step.
int32_t error_code_for(Step step, int error_number);

}  // namespace socketcan_device

#endif
