#include "socketcan_device/kernel_reading_pace.h"

#include <linux/can/netlink.h>

namespace socketcan_device {

bool is_quiet(const KernelErrorReading& reading) {
    return (!reading.state || *reading.state == CAN_STATE_ERROR_ACTIVE) && reading.tx_errors.value_or(0) == 0 &&
           reading.rx_errors.value_or(0) == 0;
}

bool KernelReadingPace::due(uint64_t now_ns, uint64_t news) const {
    if (!taken_ || news != news_ || !quiet_) return true;
    return now_ns < taken_ns_ || now_ns - taken_ns_ >= kQuietPeriodNs;
}

void KernelReadingPace::taken(uint64_t now_ns, uint64_t news, const KernelErrorReading& reading) {
    taken_ = true;
    quiet_ = is_quiet(reading);
    taken_ns_ = now_ns;
    news_ = news;
}

}  // namespace socketcan_device
