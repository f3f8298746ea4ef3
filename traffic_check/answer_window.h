// How many frames an echo host leaves unanswered: as many as the round
// trip needs to keep the pace asked, and a few spare for its jitter;
// never more than the host was allowed, nor fewer than kLeast.
//
// A peer whose processor is away for a moment (a device under test on a
// shared host, a controller whose interrupt comes late) answers nothing
// meanwhile; every frame sent then waits in its receive FIFO, which may
// hold as few as five. So the window is not the most allowed but what the
// answers so far show is needed: the median of the recent round trips,
// which a stall's few long ones do not move, in frames at the pace asked.
// A link that is slow throughout (a long delay, an adapter on a slow bus)
// gets the window it needs within its first answers.
#ifndef TRAFFIC_CHECK_ANSWER_WINDOW_H
#define TRAFFIC_CHECK_ANSWER_WINDOW_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace traffic_check {

class AnswerWindow {
public:
    // Fewer than a controller's smallest receive FIFO of 8-byte frames.
    static constexpr uint32_t kLeast = 4;
    // Frames beyond the round trip's, for answers later than its median.
    static constexpr uint32_t kSpare = 2;
    // The round trips the median is taken of.
    static constexpr size_t kRecent = 16;

    // most: the frames the host may leave unanswered at most (1 or more).
    explicit AnswerWindow(uint32_t most);

    // pause_ns: between two frames at the pace asked (0: no pace, the
    // window is `most`).
    void set_pause(uint64_t pause_ns) { pause_ns_ = pause_ns; }
    // An answer came round_trip_ns after its frame was handed over, as
    // the loop that sends saw it.
    void answered(uint64_t round_trip_ns);
    // The frames that may be unanswered now.
    uint32_t size() const;
    uint32_t most() const { return most_; }
    // The largest size() has been, for the report.
    uint32_t widest() const { return widest_; }

private:
    uint64_t median() const;

    uint32_t most_;
    uint64_t pause_ns_ = 0;
    std::array<uint64_t, kRecent> recent_{};
    size_t answers_ = 0;
    uint32_t widest_;
};

}  // namespace traffic_check

#endif
