/*
 * Turns a frame's length into the pause that keeps the asked load, and keeps a sender's timetable
 * from such pauses. After start(), each attempt ends in sent() or refused(), and finish() closes
 * the account. Time lost goes either to the host's lateness or to the full queue, not to both.
 */
#include "traffic_check/pacing.h"

#include <algorithm>

#include "can/frame_bits.h"
#include "can/frame_record.h"

namespace traffic_check {

uint64_t bus_bits(const FrameRecord& frame) {
    if (const auto bits = can::frame_of_record(frame)) return can::frame_length_bits(*bits);
    return can::worst_case_length_bits(can::kMaxDataLength, frame.extern_flag != 0);
}

uint64_t pause_after_ns(const FrameRecord& frame, uint32_t bitrate, double share, int directions) {
    return pause_after_bits_ns(bus_bits(frame), bitrate, share, directions);
}

uint64_t pause_after_bits_ns(uint64_t bits, uint32_t bitrate, double share, int directions) {
    if (bitrate == 0 || share <= 0 || directions <= 0) return 0;
    const double own_share = share / directions;
    // 100 bits at 500000 bit/s last 200000 ns; with share 0.5 and two directions each has 0.25, so
    // the pause is 800000 ns.
    return static_cast<uint64_t>(double(bits) * 1e9 / double(bitrate) / own_share + 0.5);
}

uint64_t catch_up_for_load(double load) {
    if (load <= 0.5) return SendSchedule::kCatchUpNs;
    if (load >= 1) return 0;
    // The idle time left, as a share of the time asked: 1 at load 50.
    const double idle_share = (1 - load) / load;
    // At load 0.8 the idle share is 0.25, which leaves about 1.25 ms.
    return static_cast<uint64_t>(double(SendSchedule::kCatchUpNs) * idle_share);
}

void SendSchedule::end_refusal(uint64_t now_ns, uint64_t pause_ns) {
    const uint64_t refused = now_ns > refused_since_ns_ ? now_ns - refused_since_ns_ : 0;
    queue_full_ns_ += refused;
    // Whole pauses only: a refusal of 2.5 pauses counts two frames.
    refused_due_ += pause_ns > 0 ? refused / pause_ns : 0;
    refused_since_ns_ = 0;
}

void SendSchedule::sent(uint64_t now_ns, uint64_t pause_ns) {
    if (refused_since_ns_ != 0) {
        end_refusal(now_ns, pause_ns);
        // The refused time is already counted, so it must not be caught up on as well.
        next_ns_ = std::max(next_ns_ + pause_ns, now_ns);
        return;
    }
    next_ns_ += pause_ns;
    const uint64_t catch_up = std::max(catch_up_ns_, pause_ns);
    if (now_ns > next_ns_ && now_ns - next_ns_ > catch_up) {
        // Next due at 10 ms, now 18 ms, catch-up 5 ms, pause 1 ms: the timetable moves to 13 ms
        // and three frames count as behind.
        const uint64_t kept = now_ns - catch_up;
        if (pause_ns > 0) behind_due_ += double(kept - next_ns_) / double(pause_ns);
        next_ns_ = kept;
    }
}

void SendSchedule::refused(uint64_t now_ns) {
    // Later refusals keep the first time. At least 1, because 0 means no refusal.
    if (refused_since_ns_ == 0 && due(now_ns)) refused_since_ns_ = std::max<uint64_t>(next_ns_, 1);
}

void SendSchedule::resume(uint64_t now_ns) { next_ns_ = std::max(next_ns_, now_ns); }

void SendSchedule::finish(uint64_t end_ns, uint64_t pause_ns) {
    if (refused_since_ns_ != 0) {
        end_refusal(end_ns, pause_ns);
        return;
    }
    // Still late when the time was up: the frames due until then were not sent.
    if (pause_ns > 0 && end_ns > next_ns_) {
        behind_due_ += double(end_ns - next_ns_) / double(pause_ns);
    }
    next_ns_ = std::max(next_ns_, end_ns);
}

}  // namespace traffic_check
