// How many frames an echo host leaves unanswered: as many as the round
// trip needs to keep the pace asked, never more than the host was allowed,
// nor fewer than kLeast.
//
// A peer whose processor is away for a moment (a device under test on a
// shared host, a controller whose interrupt comes late) answers nothing
// meanwhile; every frame sent then waits in its receive FIFO, which may
// hold as few as five. So the window is not the most allowed but what the
// link itself needs: twice the quickest of the recent round trips (which
// a stall does not lengthen; twice, for answers that come later than the
// quickest), and what the loop that takes the answers may add to them, its
// longest rest, in frames at the pace asked. A link that is slow throughout
// (a long delay, a slow bridge) gets the window it needs from its first
// answers on.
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
    // The round trips the quickest is taken of.
    static constexpr size_t kRecent = 16;

    // most: the frames the host may leave unanswered at most (1 or more).
    explicit AnswerWindow(uint32_t most);

    // pause_ns: between two frames at the pace asked (0: no pace, the
    // window is `most`); loop_rest_ns: the longest the loop that takes the
    // answers rests between two looks.
    void set_pace(uint64_t pause_ns, uint64_t loop_rest_ns);
    // An answer came round_trip_ns after its frame was handed over, as
    // the loop that sends saw it.
    void answered(uint64_t round_trip_ns);
    // The frames that may be unanswered now.
    uint32_t size() const;
    uint32_t most() const { return most_; }
    // The largest size() has been since the pace was set, for the report.
    uint32_t widest() const { return widest_; }

private:
    uint64_t quickest() const;

    uint32_t most_;
    uint64_t pause_ns_ = 0;
    uint64_t loop_rest_ns_ = 0;
    std::array<uint64_t, kRecent> recent_{};
    size_t answers_ = 0;
    uint32_t widest_;
};

}  // namespace traffic_check

#endif
