// The frames the unattended check sends and how each received one is judged.
//
// Each direction has its own identifier, so that arbitration resolves when
// both channels send at once: 0x120 from channel 0 to channel 1, 0x121 back
// (the lower one wins). A frame carries 8 bytes: its sequence number (from
// 1, little-endian, bytes 0 to 3), the rate's tag (byte 4: which rate of
// which run sent it) and a check made from the three of them and the
// direction (bytes 5 to 7), so a changed bit anywhere in the data shows, and
// a frame that an earlier rate sent and that arrives only now is known as
// such instead of counting against this one.
#ifndef TRAFFIC_CHECK_CHECKED_FRAMES_H
#define TRAFFIC_CHECK_CHECKED_FRAMES_H

#include <cstdint>

#include "device/device_library.h"
#include "traffic_check/sequence_ledger.h"

namespace traffic_check {

inline constexpr uint32_t kDirectionId[2] = {0x120, 0x121};

// Direction 0: channel 0 to channel 1; direction 1: channel 1 to channel 0.
FrameRecord checked_frame(int direction, uint32_t sequence, uint8_t tag = 0);

// What a received frame says of itself, read as a checked frame would be:
// its sequence number (bytes 0 to 3) and its tag (byte 4). Whether it is one
// of this rate's frames at all is the checker's to judge.
uint32_t sequence_of(const FrameRecord& frame);
inline uint8_t tag_of(const FrameRecord& frame) { return frame.data[4]; }
// One of this direction's frames with this tag, by identifier and tag.
inline bool is_from(const FrameRecord& frame, int direction, uint8_t tag) {
    return frame.id == kDirectionId[direction] && tag_of(frame) == tag;
}

struct SequenceCounts {
    uint64_t received = 0;    // frames of this direction that were whole, once each
    uint64_t lost = 0;        // sent and never received
    uint64_t duplicated = 0;  // received again
    uint64_t reordered = 0;   // received after a later one
    uint64_t corrupted = 0;   // this direction's identifier, but the data do not check out (a
                              // corrupted frame whose sequence number still reads right, even
                              // when cut short, is not also lost; one whose number is hit is)
    uint64_t late = 0;        // whole frames of this direction with another rate's tag
    uint64_t foreign = 0;     // anything else the channel received
};

// Judges the frames one channel receives of one direction, its books kept
// in a sequence ledger over a window of recent numbers: memory stays fixed,
// whatever the run's length.
class SequenceChecker {
public:
    explicit SequenceChecker(int direction, uint8_t tag = 0);

    void on_frame(const FrameRecord& frame);
    // The counts once `sent` frames (sequences 1 to sent) have been sent.
    SequenceCounts result(uint64_t sent) const;

    // How far back a frame may still arrive out of order; a jump further
    // forward than this is no gap but a frame that lies.
    static constexpr uint32_t kWindow = 1u << 20;

private:
    int direction_;
    uint8_t tag_;
    SequenceLedger ledger_;  // numbered from 1
    SequenceCounts counts_;  // what the ledger does not keep
};

}  // namespace traffic_check

#endif
