// A channel's raw CAN socket, bound to its interface, with the data frames
// fetched from it and not yet taken.
#ifndef SOCKETCAN_DEVICE_CHANNEL_SOCKET_H
#define SOCKETCAN_DEVICE_CHANNEL_SOCKET_H

#include <linux/can.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "socketcan_device/channel_errors.h"

namespace socketcan_device {

struct ReceivedFrame {
    can_frame frame;
    uint64_t arrived_ns;  // the kernel's receive time, on the monotonic clock
};

class ChannelSocket {
public:
    ChannelSocket() = default;
    ~ChannelSocket() { close(); }
    ChannelSocket(const ChannelSocket&) = delete;
    ChannelSocket& operator=(const ChannelSocket&) = delete;

    // A non-blocking CAN_RAW socket on the interface, receiving error frames
    // and receive times; 0 or an errno value. Its opening is the channel's
    // zero for the time stamps.
    int open(unsigned interface_index);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // Monotonic time of the last open(), in the receive times' scale.
    uint64_t opened_ns() const { return opened_ns_; }

    // Queues the frame for sending without waiting: 0, EAGAIN or ENOBUFS when
    // the transmit queue is full, or another errno value.
    int send(const can_frame& frame);

    // Moves what waits in the socket into the queue while it has room;
    // the kernel's error frames go to errors instead (a frame with the error
    // flag that was sent from this host is a plain frame). 0 or an errno value (the kernel
    // reports an interface going down once, as ENETDOWN), which errors is told of too.
    int fetch(ChannelErrors& errors);

    // Hands errors the number of frames the kernel dropped because the
    // socket's buffer was full (the socket's running total).
    int read_drops(ChannelErrors& errors) const;

    size_t waiting() const { return count_; }
    std::optional<ReceivedFrame> pop();

    static constexpr size_t kQueueFrames = 256;

private:
    int fd_ = -1;
    uint64_t opened_ns_ = 0;
    std::array<ReceivedFrame, kQueueFrames> queue_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace socketcan_device

#endif
