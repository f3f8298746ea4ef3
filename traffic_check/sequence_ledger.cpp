/*
 * Follows a stream of numbered frames and sorts each arrival into in order, after a gap, late or
 * repeated. next_ is the number awaited; the bit sets remember the state of the last window_
 * numbers, each in slot number % window_. Eight-bit counters are first widened to full numbers by
 * read8, then handled by observe like any other.
 */
#include "traffic_check/sequence_ledger.h"

#include <algorithm>

namespace traffic_check {

// Picks the number nearest the reference, from 128 below to 127 above, that ends in this byte.
// With reference 300 (low byte 44), 40 gives 296 and 50 gives 306. Near the start there is nothing
// below 0: reference 2 and byte 250 give offset -8, so the result is 2 + 248 = 250.
uint64_t unwrap8(uint8_t low, uint64_t reference) {
    const auto offset = static_cast<int8_t>(static_cast<uint8_t>(low - static_cast<uint8_t>(reference)));
    if (offset < 0 && reference < static_cast<uint64_t>(-int{offset})) return reference + uint64_t(offset + 256);
    return reference + static_cast<uint64_t>(int64_t{offset});
}

SequenceLedger::SequenceLedger(uint64_t window)
        : window_(std::max<uint64_t>(window, 1)),
          missing_bits_(window_),
          given_up_bits_(window_),
          stood_in_bits_(window_) {}

void SequenceLedger::enter(uint64_t number) {
    const uint64_t bit = number % window_;
    missing_bits_.reset(bit);
    given_up_bits_.reset(bit);
    stood_in_bits_.reset(bit);
}

void SequenceLedger::mark_missing(uint64_t from, uint64_t to, bool given_up) {
    if (to <= from) return;
    missing_ += to - from;
    // All numbers are counted as missing, but only the last window_ get a slot: with a window of
    // 4, going from 10 to 20 adds 10 and marks 16 to 19.
    for (uint64_t n = std::max(from, to > window_ ? to - window_ : 0); n < to; ++n) {
        enter(n);
        missing_bits_.set(n % window_);
        given_up_bits_.set(n % window_, given_up);
    }
}

SequenceLedger::Seen SequenceLedger::observe(uint64_t number) {
    if (number >= next_) {
        const bool gap = number > next_;
        mark_missing(next_, number, false);
        enter(number);
        next_ = number + 1;
        return gap ? Seen::after_gap : Seen::in_order;
    }
    const uint64_t bit = number % window_;
    // The window test comes first because older numbers share the same slot.
    if (in_window(number) && missing_bits_.test(bit)) {
        missing_bits_.reset(bit);
        --missing_;
        if (given_up_bits_.test(bit)) {
            given_up_bits_.reset(bit);
            ++late_;
            return Seen::given_up_late;
        }
        ++reordered_;
        return Seen::late;
    }
    // A damaged frame held this number's place, so the good one completes it instead of counting
    // as a duplicate.
    if (in_window(number) && stood_in_bits_.test(bit)) {
        stood_in_bits_.reset(bit);
        return Seen::completed;
    }
    ++duplicated_;
    return Seen::repeated;
}

void SequenceLedger::observe_damaged(uint64_t number) {
    if (number == next_) {
        enter(number);
        stood_in_bits_.set(number % window_);
        ++next_;
    } else if (in_window(number) && missing_bits_.test(number % window_)) {
        missing_bits_.reset(number % window_);
        given_up_bits_.reset(number % window_);
        stood_in_bits_.set(number % window_);
        --missing_;
    }
}

bool SequenceLedger::repeat_implausible(uint64_t at_ns) const {
    if (arrivals_seen_ < kPaceFrames) return false;  // no pace to measure the silence by yet
    const uint64_t newest = arrivals_[(arrivals_seen_ - 1) % kPaceFrames];
    // Once the ring is full, the next slot to be overwritten holds the oldest arrival.
    const uint64_t oldest = arrivals_[arrivals_seen_ % kPaceFrames];
    if (at_ns <= newest || newest < oldest) return false;
    const uint64_t silence = at_ns - newest;
    const uint64_t spacing = (newest - oldest) / (kPaceFrames - 1);
    return silence >= kQuietNs && silence > kQuietSpacings * spacing;
}

uint64_t SequenceLedger::read8(uint8_t low, uint64_t at_ns) const {
    const uint64_t nearest = unwrap8(low, next_);
    const bool would_repeat = nearest < next_ && !missing_bits_.test(nearest % window_);
    // With next_ at 300, byte 40 reads as 296; if that was already seen and the silence was long,
    // it is taken as 552, one counter round later.
    return would_repeat && repeat_implausible(at_ns) ? nearest + 256 : nearest;
}

SequenceLedger::Seen SequenceLedger::observe8(uint8_t low, uint64_t at_ns) {
    // Read before the arrival is stored; otherwise the silence would always measure 0.
    const Seen seen = observe(read8(low, at_ns));
    arrivals_[arrivals_seen_ % kPaceFrames] = at_ns;
    ++arrivals_seen_;
    return seen;
}

void SequenceLedger::skip_to(uint64_t number) {
    if (number <= next_) return;
    // Numbers marked as given up count as late, not reordered, if they still arrive.
    mark_missing(next_, number, true);
    next_ = number;
}

}  // namespace traffic_check
