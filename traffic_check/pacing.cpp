#include "traffic_check/pacing.h"

#include "can/frame_bits.h"

namespace traffic_check {

uint64_t bus_bits(const FrameRecord& frame) {
    can::CanFrame bits;
    bits.id = frame.id;
    bits.extended = frame.extern_flag != 0;
    bits.remote = frame.remote_flag != 0;
    bits.dlc = frame.data_len > 8 ? 8 : frame.data_len;
    for (int i = 0; i < bits.dlc; ++i) bits.data[i] = frame.data[i];
    return can::frame_length_bits(bits);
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
