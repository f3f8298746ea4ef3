#include "traffic_check/pacing.h"

#include "can/frame_bits.h"
#include "can/frame_record.h"

namespace traffic_check {

uint64_t bus_bits(const FrameRecord& frame) {
    if (const auto bits = can::frame_of_record(frame)) return can::frame_length_bits(*bits);
    return can::worst_case_length_bits(can::kMaxDataLength, frame.extern_flag != 0);
}

uint64_t pause_after_ns(const FrameRecord& frame, uint32_t bitrate, double share, int directions) {
    if (bitrate == 0 || share <= 0 || directions <= 0) return 0;
    const double own_share = share / directions;
    return static_cast<uint64_t>(double(bus_bits(frame)) * 1e9 / double(bitrate) / own_share + 0.5);
}

double frames_skipped(uint64_t due_ns, uint64_t now_ns, uint64_t pause_ns) {
    if (pause_ns == 0 || now_ns <= due_ns || now_ns - due_ns <= pause_ns) return 0;
    return double(now_ns - due_ns - pause_ns) / double(pause_ns);
}

}  // namespace traffic_check
