// The frames the unattended check sends and how each received one is judged.
//
// Each direction has its own identifier, so that arbitration resolves when
// both channels send at once: 0x120 from can0 to can1, 0x121 from can1 to
// can0 (the lower one wins). A frame carries 8 bytes: its sequence number
// (from 1, little-endian) and a check pattern made from the sequence number
// and the direction, so a changed bit anywhere in the data shows.
#ifndef TRAFFIC_CHECK_CHECKED_FRAMES_H
#define TRAFFIC_CHECK_CHECKED_FRAMES_H

#include <cstdint>
#include <set>

#include "device/device_library.h"

namespace traffic_check {

inline constexpr uint32_t kDirectionId[2] = {0x120, 0x121};

// Direction 0: can0 to can1; direction 1: can1 to can0.
FrameRecord checked_frame(int direction, uint32_t sequence);

struct SequenceCounts {
    uint64_t received = 0;    // frames of this direction that were whole, once each
    uint64_t lost = 0;        // sent and never received
    uint64_t duplicated = 0;  // received again
    uint64_t reordered = 0;   // received after a later one
    uint64_t corrupted = 0;   // this direction's identifier, but the data do not check out (a
                              // corrupted frame whose sequence number still reads right is not
                              // also lost; one whose sequence number is hit is)
    uint64_t foreign = 0;     // anything else the channel received
};

// Judges the frames one channel receives of one direction.
class SequenceChecker {
public:
    explicit SequenceChecker(int direction) : direction_(direction) {}

    void on_frame(const FrameRecord& frame);
    // The counts once `sent` frames (sequences 1 to sent) have been sent.
    SequenceCounts result(uint64_t sent) const;

private:
    // A jump further than this is no gap but a frame that lies.
    static constexpr uint32_t kLargestGap = 1u << 20;

    int direction_;
    uint32_t next_ = 1;            // the sequence expected next
    std::set<uint32_t> missing_;   // jumped over and not seen since
    SequenceCounts counts_;
};

}  // namespace traffic_check

#endif
