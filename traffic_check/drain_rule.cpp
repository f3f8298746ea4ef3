/*
 * Ends a drain at its bound, or once the settle time worked out from the bit rate has run through
 * undisturbed.
 */
#include "traffic_check/drain_rule.h"

#include <algorithm>

#include "can/frame_bits.h"

namespace traffic_check {

bool DrainRule::go_on(uint64_t now_ns, bool settled) {
    if (now_ns >= end_ns_) return false;
    if (!settled) {
        settled_until_ns_ = 0;
        return true;
    }
    // Set only on the first settled call; moving it on later calls would put off the end.
    if (settled_until_ns_ == 0) settled_until_ns_ = now_ns + settle_ns_;
    return now_ns < settled_until_ns_;
}

uint64_t settle_ns(uint32_t bitrate, uint32_t frames) {
    constexpr uint64_t kLeastNs = 100'000'000;
    if (bitrate == 0) return kLeastNs;
    const uint64_t longest = can::worst_case_length_bits(8, true);
    return std::max<uint64_t>(kLeastNs, uint64_t{frames} * longest * 1'000'000'000ull / bitrate);
}

}  // namespace traffic_check
