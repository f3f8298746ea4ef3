#include "traffic_check/frame_time.h"

#include <algorithm>

namespace traffic_check {

namespace {

constexpr uint64_t kWrapNs = (uint64_t{1} << 32) * 1000;

}  // namespace

FrameTime frame_time(uint32_t stamp_us, uint64_t started_ns, uint64_t taken_ns, uint64_t not_before_ns) {
    const FrameTime taken{taken_ns, false};
    const uint64_t earliest = std::max(started_ns, not_before_ns);
    if (taken_ns < earliest) return taken;
    // The latest reading of the stamp that is not after the taking (give or
    // take the tolerance): the wraps of the 32-bit count are told by the host's clock.
    uint64_t at = started_ns + uint64_t{stamp_us} * 1000;
    const uint64_t latest = taken_ns + kStampToleranceNs;
    if (at > latest) return taken;
    at += (latest - at) / kWrapNs * kWrapNs;
    if (at + kStampToleranceNs < earliest) return taken;
    return FrameTime{std::clamp(at, earliest, taken_ns), true};
}

}  // namespace traffic_check
