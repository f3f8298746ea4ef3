// How fast the check sends: both directions together take a share of the
// bus, each frame counted by its exact length on the bus (stuff bits, ACK,
// end of frame and intermission included), so the same share passes at
// 10 kbit/s as at 1 Mbit/s.
#ifndef TRAFFIC_CHECK_PACING_H
#define TRAFFIC_CHECK_PACING_H

#include <cstdint>

#include "device/device_library.h"

namespace traffic_check {

// The frame's length on the bus in bits, for a valid classical frame.
uint64_t bus_bits(const FrameRecord& frame);

// How long after this frame the same direction sends its next one, so that
// `directions` directions sending alike fill `share` (0 to 1] of a bus at
// bitrate bit/s.
uint64_t pause_after_ns(const FrameRecord& frame, uint32_t bitrate, double share, int directions);

}  // namespace traffic_check

#endif
