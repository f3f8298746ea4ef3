// When a channel's error information asks the kernel again for the
// controller's state and counters. That netlink round trip costs the host far
// more than the socket reads beside it, and a caller may ask every few
// milliseconds; yet a quiet controller's picture changes only with news the
// channel sees itself: the controller sends an error frame at every change
// of state (warning included) and, with bus-error reporting, at every error;
// a frame the socket had no room for (an error frame, maybe) shows in its
// drop count; and an interface that goes down or away fails the channel's
// socket. So the kernel is asked
//  - at the channel's first reading;
//  - whenever the channel has had news since the last one;
//  - at every reading while the last one was not quiet (counters above zero,
//    or a state other than error-active): then the counters move, and their
//    peak and their fall are what the caller watches;
//  - and otherwise once kQuietPeriodNs has passed, for what comes without
//    news: counters that climb below the warning limit without bus-error
//    reports, a driver that sends no error frames.
#ifndef SOCKETCAN_DEVICE_KERNEL_READING_PACE_H
#define SOCKETCAN_DEVICE_KERNEL_READING_PACE_H

#include <cstdint>

#include "socketcan_device/channel_errors.h"

namespace socketcan_device {

// A reading that shows nothing moving: error-active (or no state at all, as
// on vcan) and both counters zero or not given.
bool is_quiet(const KernelErrorReading& reading);

class KernelReadingPace {
public:
    static constexpr uint64_t kQuietPeriodNs = 100'000'000;

    // news: the channel's running count of news (ChannelErrors::news()).
    bool due(uint64_t now_ns, uint64_t news) const;
    void taken(uint64_t now_ns, uint64_t news, const KernelErrorReading& reading);

private:
    bool taken_ = false;
    bool quiet_ = false;
    uint64_t taken_ns_ = 0;
    uint64_t news_ = 0;
};

}  // namespace socketcan_device

#endif
