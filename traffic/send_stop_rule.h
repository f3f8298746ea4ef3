// When the send-error counts show that no node acknowledges, sending stops.
//
// A transmitter that gets no acknowledgement climbs by 8 per attempt to the
// error-passive level (128) and then stays there. So a previous reading of
// 128 or more on either channel, together with an unchanged reading on either
// channel, means the bus is not taking frames. The channels are joined
// crosswise: either one can trigger the stop for both.
#ifndef TRAFFIC_SEND_STOP_RULE_H
#define TRAFFIC_SEND_STOP_RULE_H

#include <cstdint>

namespace traffic {

constexpr int32_t kErrorPassiveLevel = 128;

// previous0/1: the readings of the last cycle; current0/1: those just read.
constexpr bool send_should_stop(int32_t previous0, int32_t previous1, int32_t current0, int32_t current1) {
    return (previous0 >= kErrorPassiveLevel || previous1 >= kErrorPassiveLevel) &&
           (previous0 == current0 || previous1 == current1);
}

}  // namespace traffic

#endif
