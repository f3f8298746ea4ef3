// How fast the check sends: both directions together take a share of the
// bus, each frame counted by its exact length on the bus (stuff bits, ACK,
// end of frame and intermission included), so the same share passes at
// 10 kbit/s as at 1 Mbit/s.
#ifndef TRAFFIC_CHECK_PACING_H
#define TRAFFIC_CHECK_PACING_H

#include <algorithm>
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
// The same for a frame of `bits` on the bus (bus_bits(), worked out once per frame).
uint64_t pause_after_bits_ns(uint64_t bits, uint32_t bitrate, double share, int directions);

// The lateness a sender catches up on when the bus's total load is `load`
// (0 to 1] of it: kCatchUpNs at load 50 and below, less as the idle time
// left shrinks, none at load 100.
uint64_t catch_up_for_load(double load);

// One sender's timetable: when its next frame is due, and what it owes.
//
// Each frame is due a pause after the one before it, whenever that one went
// out, so a loop that wakes late sends what fell due meanwhile and the load
// asked is the load sent. It catches up on its catch-up (kCatchUpNs unless
// given) of lateness at most (or one pause, when that is longer): what a longer lateness (a host stopped, starved of the processor, held up in a
// call) would have held was due and not sent, and is counted as behind. A
// transmit queue that refuses a frame due holds the timetable: the time it
// refused, and the frames that time stands for, are counted apart, and the
// timetable starts again when the queue takes the frame.
//
// A frame is handed to the transmit queue up to kAheadNs before it is due:
// the queue then keeps the bus busy while the loop rests, so a full bus
// (load 100), which has no idle time to catch up in, loses none to a late
// wake-up. The loop comes back when what it handed over covers half of
// that, or sooner when the queue took less. A queue full of frames not yet
// due refuses nothing that counts.
//
// What a late wake-up left due can go out after it only in the bus's idle
// time: at load 50 as much again as was asked, at load 100 none, where a
// backlog would stay queued for good (and the queue, full of it, refuse
// frames due). So the lateness caught up on shrinks with the idle time the
// load leaves (catch_up_for_load()).
class SendSchedule {
public:
    static constexpr uint64_t kCatchUpNs = 5'000'000;
    static constexpr uint64_t kAheadNs = 4'000'000;

    explicit SendSchedule(uint64_t catch_up_ns = kCatchUpNs) : catch_up_ns_(catch_up_ns) {}

    void start(uint64_t at_ns) { next_ns_ = at_ns; }
    uint64_t next_ns() const { return next_ns_; }
    bool due(uint64_t now_ns) const { return now_ns >= next_ns_; }
    // The next frame may be handed over at now_ns (it is due within kAheadNs).
    bool ready(uint64_t now_ns) const { return now_ns + kAheadNs >= next_ns_; }
    // When the loop should come back to hand over more; 0: at once (a frame due was refused).
    uint64_t come_back_ns() const { return refusing() ? 0 : next_ns_ - std::min(next_ns_, kAheadNs / 2); }
    bool refusing() const { return refused_since_ns_ != 0; }

    // The next frame was handed over at now_ns; the one after it is due `pause` after it.
    void sent(uint64_t now_ns, uint64_t pause_ns);
    // The transmit queue would not take the next frame at now_ns: counted
    // from when it was due, when it is.
    void refused(uint64_t now_ns);
    // A sender held back by something else than the host (a full window
    // of frames awaiting their answers) may send again at now_ns: the time
    // it waited is not the host's lateness.
    void resume(uint64_t now_ns);
    // Sending ended at end_ns: a lateness or a refusal still running counts up to then.
    void finish(uint64_t end_ns, uint64_t pause_ns);

    double behind_due() const { return behind_due_; }  // frames due and not sent, the host late
    uint64_t refused_due() const { return refused_due_; }
    uint64_t queue_full_ns() const { return queue_full_ns_; }

private:
    void end_refusal(uint64_t now_ns, uint64_t pause_ns);

    uint64_t catch_up_ns_;
    uint64_t next_ns_ = 0;
    uint64_t refused_since_ns_ = 0;  // 0: the queue takes what is due
    double behind_due_ = 0;
    uint64_t refused_due_ = 0;
    uint64_t queue_full_ns_ = 0;
};

}  // namespace traffic_check

#endif
