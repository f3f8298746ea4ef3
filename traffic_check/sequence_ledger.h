// A numbered stream's books, kept in the order it arrives: what came in
// order, after a gap, late, twice, and what is missing, over a window of
// recent numbers whose size is the ledger's (memory stays fixed however
// long the stream; what leaves the window missing stays counted as such).
// The two-channel check keeps its 32-bit numbers in one, the link tests
// their 8-bit ones.
//
// When the frames carry only the low 8 bits of their number (the test protocols of
// can/test_protocols.h): each number is read as the one nearest to the
// number expected next, so a gap of up to 127 frames, or a frame up to 128
// behind, is told apart from the 8-bit wrap.
//
// What an 8-bit counter cannot tell: a frame whose low byte is 1 to 128
// behind the one expected is either a frame that came again (or late) or
// the first after a run of 255 to 128 lost ones; the frame's bytes do not
// tell either, since the protocols' bytes follow from the low byte alone.
// The time does: a repeat comes among the stream, a frame after such a run
// of losses comes after a silence of at least 128 of the stream's frame
// spacings. So a frame that would repeat one already seen is read as the
// one after the losses when it follows a silence of more than
// kQuietSpacings frame spacings (measured over the last kPaceFrames
// arrivals) and at least kQuietNs. A run of 256 lost frames looks like none,
// and a repeat after such a silence is read as losses: no 8-bit protocol
// can tell those.
#ifndef TRAFFIC_CHECK_SEQUENCE_LEDGER_H
#define TRAFFIC_CHECK_SEQUENCE_LEDGER_H

#include <array>
#include <cstdint>
#include <vector>

namespace traffic_check {

// The full number whose low 8 bits are `low`, nearest to `reference`
// (from reference - 128 to reference + 127, never below 0).
uint64_t unwrap8(uint8_t low, uint64_t reference);

class SequenceLedger {
public:
    // late: a frame jumped over came after all; given_up_late: one given up
    // on with skip_to() came after all (an answer after its host gave up);
    // completed: the whole copy of a number a damaged frame stood in for
    // (observe_damaged()).
    enum class Seen { in_order, after_gap, late, given_up_late, completed, repeated };

    // window: how far back a late number is still told from a repeated one.
    explicit SequenceLedger(uint64_t window = kWindow);

    // The stream starts at `first` instead of 0: what comes before does not count.
    void start_at(uint64_t first) { next_ = first; }

    Seen observe(uint64_t number);
    // The full number a frame whose number's low 8 bits are `low`, taken at
    // at_ns, stands for (see above), and the same observed.
    uint64_t read8(uint8_t low, uint64_t at_ns) const;
    Seen observe8(uint8_t low, uint64_t at_ns);
    // A damaged frame whose number still reads: the number expected next,
    // or one missing, is taken as come (the damage is counted apart, not
    // also a loss); a whole copy of it that follows is completed, not repeated.
    void observe_damaged(uint64_t number);
    // The frames below `number` not seen by now are given up on: missing,
    // unless they still arrive (then given_up_late).
    void skip_to(uint64_t number);

    uint64_t next() const { return next_; }        // one past the highest number seen
    uint64_t missing() const { return missing_; }  // jumped over and not seen since
    uint64_t duplicated() const { return duplicated_; }
    uint64_t reordered() const { return reordered_; }  // arrived after a later one
    uint64_t late() const { return late_; }            // arrived after they were given up on

    // The 8-bit streams' window.
    static constexpr uint64_t kWindow = 256;
    static constexpr uint64_t kPaceFrames = 128;
    static constexpr uint64_t kQuietSpacings = 32;
    static constexpr uint64_t kQuietNs = 1'000'000;

private:
    // One bit per number of the window, by number mod the window's size.
    class Bits {
    public:
        explicit Bits(uint64_t size) : words_((size + 63) / 64, 0) {}
        bool test(uint64_t bit) const { return (words_[bit / 64] >> (bit % 64) & 1u) != 0; }
        void set(uint64_t bit, bool value = true) {
            const uint64_t mask = uint64_t{1} << (bit % 64);
            words_[bit / 64] = value ? words_[bit / 64] | mask : words_[bit / 64] & ~mask;
        }
        void reset(uint64_t bit) { set(bit, false); }

    private:
        std::vector<uint64_t> words_;
    };

    void mark_missing(uint64_t from, uint64_t to, bool given_up);  // [from, to)
    void enter(uint64_t number);  // a number past next_ takes its bits afresh
    bool in_window(uint64_t number) const { return number < next_ && next_ - number <= window_; }
    bool repeat_implausible(uint64_t at_ns) const;

    uint64_t window_;

    uint64_t next_ = 0;
    uint64_t missing_ = 0;
    uint64_t duplicated_ = 0;
    uint64_t reordered_ = 0;
    uint64_t late_ = 0;
    Bits missing_bits_;   // for [next_ - window_, next_)
    Bits given_up_bits_;  // of those, the ones given up on
    Bits stood_in_bits_;  // come only damaged so far
    std::array<uint64_t, kPaceFrames> arrivals_{};  // the last arrivals' times, by arrival mod kPaceFrames
    uint64_t arrivals_seen_ = 0;
};

}  // namespace traffic_check

#endif
