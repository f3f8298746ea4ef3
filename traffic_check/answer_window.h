// How many frames an echo host leaves unanswered: as many as the round
// trip needs to keep the pace asked, never more than the host was allowed,
// nor fewer than kLeast.
//
// A peer whose processor is away for a moment (a device under test on a
// shared host, a controller whose interrupt comes late) answers nothing
// meanwhile; every frame sent then waits in its receive FIFO, which may
// hold as few as five. So the window is not the most allowed but what the
// link itself needs: twice the quickest round trip of the last second
// (which a stall does not lengthen, however many answers it holds up;
// twice, for answers that come later than the quickest), and the loop's
// own slack (how long an answer may wait to be taken, and how far ahead of
// their time frames are handed over), in frames at the pace asked. Before
// any answer, the slack alone. A link that is slow throughout (a long
// delay, a slow bridge) gets the window it needs from its first answer on;
// one that became slow for good, a second later.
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
    // The quickest round trip is the quickest of the answers that came
    // within kMemoryNs, kept as the quickest of each of kSlices parts of it.
    static constexpr uint64_t kMemoryNs = 1'000'000'000;
    static constexpr size_t kSlices = 10;

    // most: the frames the host may leave unanswered at most (1 or more).
    explicit AnswerWindow(uint32_t most);

    // pause_ns: between two frames at the pace asked (0: no pace, the
    // window is `most`); slack_ns: the longest the loop that takes the
    // answers rests between two looks, and how far ahead it hands frames over.
    void set_pace(uint64_t pause_ns, uint64_t slack_ns);
    // An answer came at_ns, round_trip_ns after its frame was handed over,
    // as the loop that sends saw it (at_ns never earlier than the last):
    // not by the device's stamp, which a bridge or an adapter that hands
    // frames over in batches sets long before the loop can take them.
    void answered(uint64_t round_trip_ns, uint64_t at_ns);
    // The frames that may be unanswered, as of the last answer.
    uint32_t size() const;
    uint32_t most() const { return most_; }
    // The largest size() has been since the pace was set, for the report.
    uint32_t widest() const { return widest_; }

private:
    struct Slice {
        uint64_t number = 0;    // at_ns / the slice's length
        uint64_t quickest = 0;  // 0: no answer in it
    };

    uint32_t most_;
    uint64_t pause_ns_ = 0;
    uint64_t slack_ns_ = 0;
    std::array<Slice, kSlices> slices_{};
    uint64_t quickest_ = 0;  // of the slices within kMemoryNs of the last answer; 0: none yet
    uint32_t widest_;
};

}  // namespace traffic_check

#endif
