// A stream numbered 0, 1, 2, ... judged in the order it arrives, when the
// frames carry only the low 8 bits of their number (the test protocols of
// can/test_protocols.h): each number is read as the one nearest to the
// number expected next, so a gap of up to 127 frames, or a frame up to 128
// behind, is told apart from the 8-bit wrap. (A run of 256 lost frames looks
// like none: no 8-bit protocol can tell.)
#ifndef TRAFFIC_CHECK_SEQUENCE_LEDGER_H
#define TRAFFIC_CHECK_SEQUENCE_LEDGER_H

#include <bitset>
#include <cstdint>

namespace traffic_check {

// The full number whose low 8 bits are `low`, nearest to `reference`
// (from reference - 128 to reference + 127, never below 0).
uint64_t unwrap8(uint8_t low, uint64_t reference);

class SequenceLedger {
public:
    enum class Seen { in_order, after_gap, late, repeated };

    // The stream starts at `first` instead of 0: what comes before does not count.
    void start_at(uint64_t first) { next_ = first; }

    Seen observe(uint64_t number);
    // The frames below `number` not seen by now are given up on: missing,
    // unless they still arrive (then late).
    void skip_to(uint64_t number);

    uint64_t next() const { return next_; }        // one past the highest number seen
    uint64_t missing() const { return missing_; }  // jumped over and not seen since
    uint64_t duplicated() const { return duplicated_; }
    uint64_t reordered() const { return reordered_; }  // arrived after a later one

    // How far back a late frame is still told from a repeated one.
    static constexpr uint64_t kWindow = 256;

private:
    void mark_missing(uint64_t from, uint64_t to);  // [from, to)

    uint64_t next_ = 0;
    uint64_t missing_ = 0;
    uint64_t duplicated_ = 0;
    uint64_t reordered_ = 0;
    std::bitset<kWindow> missing_bits_;  // by number mod kWindow, for [next_ - kWindow, next_)
};

}  // namespace traffic_check

#endif
