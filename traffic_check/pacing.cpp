#include "traffic_check/pacing.h"

#include "virtual_device/frame_records.h"

namespace traffic_check {

uint64_t bus_bits(const FrameRecord& frame) {
    const auto can_frame = virtual_device::frame_from_record(frame);
    return can_frame ? virtual_device::frame_length_bits(*can_frame) : 0;
}

uint64_t pause_after_ns(const FrameRecord& frame, uint32_t bitrate, double share, int directions) {
    if (bitrate == 0 || share <= 0 || directions <= 0) return 0;
    const double own_share = share / directions;
    return static_cast<uint64_t>(double(bus_bits(frame)) * 1e9 / double(bitrate) / own_share + 0.5);
}

}  // namespace traffic_check
