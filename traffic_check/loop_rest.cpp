/*
 * Turns the time left until the next due moment into a sleep length within the platform's limits.
 */
#include "traffic_check/loop_rest.h"

#include <algorithm>

namespace traffic_check {

RestLimits rest_limits() {
#ifdef _WIN32
    return RestLimits{1'000'000, 2'000'000};
#else
    return RestLimits{1'000'000, 2'000'000};
#endif
}

uint64_t rest_before(uint64_t now_ns, uint64_t next_due_ns, const RestLimits& limits) {
    // An overdue frame counts as 0, as the unsigned subtraction would wrap.
    const uint64_t until_due = next_due_ns > now_ns ? next_due_ns - now_ns : 0;
    // Requires least_ns <= longest_ns, or clamp is undefined; 300'000 ns left becomes 1'000'000.
    return std::clamp(until_due, std::max<uint64_t>(limits.least_ns, 1), std::max<uint64_t>(limits.longest_ns, 1));
}

}  // namespace traffic_check
