// A channel's error picture, put together from what the kernel tells: the
// controller's state and counters read over netlink, and the error frames
// and drop counts the channel's socket receives.
#ifndef SOCKETCAN_DEVICE_CHANNEL_ERRORS_H
#define SOCKETCAN_DEVICE_CHANNEL_ERRORS_H

#include <linux/can.h>

#include <cstdint>
#include <optional>

#include "device/device_library.h"

namespace socketcan_device {

// The controller state and error counters as the kernel's netlink link
// information gives them (IFLA_CAN_STATE, IFLA_CAN_BERR_COUNTER); either may
// be missing: interfaces without a controller (vcan, vxcan) have neither,
// some drivers report no counters.
struct KernelErrorReading {
    std::optional<uint32_t> state;  // enum can_state
    std::optional<uint16_t> tx_errors;
    std::optional<uint16_t> rx_errors;
};

// ErrorInfo's error_state for the kernel's can_state. A stopped or
// sleeping controller takes no part in bus traffic, as one that is bus-off.
uint8_t error_state_of(uint32_t can_state);

class ChannelErrors {
public:
    // One error frame (CAN_ERR_FLAG set in can_id) received on the channel.
    void on_error_frame(const can_frame& frame);
    // The socket's count of frames dropped for want of buffer space, as the
    // kernel reports it (SO_MEMINFO: a running total). A drop is news: the
    // frame lost may have been an error frame.
    void on_socket_drops(uint32_t total) {
        if (total != socket_drops_) ++news_;
        socket_drops_ = total;
    }
    // The kernel's reading, each time one is taken: a controller state that
    // changes back to error-active clears what the error frames told of the
    // counters. (A reading from error frames otherwise holds until a newer
    // error frame: vcan and vxcan have no kernel state, and a controller
    // sends no frame when its counters merely fall.)
    void on_kernel_reading(const KernelErrorReading& kernel);
    // The channel's socket failed (an interface going down or away).
    void on_socket_failure() { ++news_; }
    // A running count of what may have changed the controller's state or
    // counters since it was last read: error frames, frames the socket
    // dropped and socket failures.
    uint64_t news() const { return news_; }

    // The record: state and counters from the reading where it has them,
    // otherwise from the error frames; last error, overruns and bus-off
    // count from the error frames and the drop count.
    ErrorInfo read(const KernelErrorReading& kernel) const;

private:
    uint8_t state_ = 0;
    uint8_t last_error_ = 0;
    uint8_t tx_errors_ = 0;
    uint8_t rx_errors_ = 0;
    uint32_t controller_overruns_ = 0;
    uint32_t socket_drops_ = 0;
    uint32_t bus_off_count_ = 0;
    uint64_t news_ = 0;
    std::optional<uint32_t> last_kernel_state_;
};

}  // namespace socketcan_device

#endif
