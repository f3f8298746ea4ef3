// How fast the check sends: both directions together take a share of the
// bus, each frame counted by its exact length on the bus (stuff bits, ACK,
// end of frame and intermission included), so the same share passes at
// 10 kbit/s as at 1 Mbit/s.
#ifndef TRAFFIC_CHECK_PACING_H
#define TRAFFIC_CHECK_PACING_H

#include <cstdint>

#include "device/device_library.h"

namespace traffic_check {

// The frame's length on the bus in bits; for a record that is no classical
// frame (which no library sends), the longest a frame can be.
uint64_t bus_bits(const FrameRecord& frame);

// How long after this frame the same direction sends its next one, so that
// `directions` directions sending alike fill `share` (0 to 1] of a bus at
// bitrate bit/s.
uint64_t pause_after_ns(const FrameRecord& frame, uint32_t bitrate, double share, int directions);

// A frame due at due_ns, sent at now_ns: the next one is due a pause later.
// When that is past too, the pacing starts again from now_ns (never a burst
// to catch up), and the frames the time skipped would have held, as a
// fraction, were due and not sent.
double frames_skipped(uint64_t due_ns, uint64_t now_ns, uint64_t pause_ns);

}  // namespace traffic_check

#endif
