#include "traffic_check/loop_rest.h"

#include <algorithm>

namespace traffic_check {

RestLimits rest_limits() {
#ifdef _WIN32
    return RestLimits{1'500'000, 2'000'000, 5'000'000, 5'000'000};
#else
    return RestLimits{100'000, 150'000, 5'000'000, 5'000'000};
#endif
}

uint64_t rest_before_next_job(const LoopState& s, const RestLimits& limits) {
    uint64_t wake = std::min(s.next_send_ns[0], s.next_send_ns[1]);
    for (int d = 0; d < 2; ++d) {
        // A frame on its way is polled for from shortly before it is due
        // until it arrives, or until it is late enough to be waited for at
        // the next job only.
        if (!s.arrived[d] && s.now_ns < s.expected_arrival_ns[d] + limits.late_after_ns) {
            wake = std::min(wake, s.expected_arrival_ns[d]);
        }
    }
    if (wake <= s.now_ns + limits.margin_ns) return 0;
    const uint64_t rest = std::min(wake - s.now_ns - limits.margin_ns, limits.longest_ns);
    return rest < limits.shortest_ns ? 0 : rest;
}

}  // namespace traffic_check
