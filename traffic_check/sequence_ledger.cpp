#include "traffic_check/sequence_ledger.h"

#include <algorithm>

namespace traffic_check {

uint64_t unwrap8(uint8_t low, uint64_t reference) {
    const auto offset = static_cast<int8_t>(static_cast<uint8_t>(low - static_cast<uint8_t>(reference)));
    if (offset < 0 && reference < static_cast<uint64_t>(-int{offset})) return reference + uint64_t(offset + 256);
    return reference + static_cast<uint64_t>(int64_t{offset});
}

void SequenceLedger::mark_missing(uint64_t from, uint64_t to, bool given_up) {
    if (to <= from) return;
    missing_ += to - from;
    for (uint64_t n = std::max(from, to > kWindow ? to - kWindow : 0); n < to; ++n) {
        missing_bits_.set(n % kWindow);
        given_up_bits_.set(n % kWindow, given_up);
    }
}

SequenceLedger::Seen SequenceLedger::observe(uint64_t number) {
    if (number >= next_) {
        const bool gap = number > next_;
        mark_missing(next_, number, false);
        missing_bits_.reset(number % kWindow);
        given_up_bits_.reset(number % kWindow);
        next_ = number + 1;
        return gap ? Seen::after_gap : Seen::in_order;
    }
    if (next_ - number <= kWindow && missing_bits_.test(number % kWindow)) {
        missing_bits_.reset(number % kWindow);
        --missing_;
        if (given_up_bits_.test(number % kWindow)) {
            given_up_bits_.reset(number % kWindow);
            ++late_;
            return Seen::given_up_late;
        }
        ++reordered_;
        return Seen::late;
    }
    ++duplicated_;
    return Seen::repeated;
}

bool SequenceLedger::repeat_implausible(uint64_t at_ns) const {
    if (arrivals_seen_ < kPaceFrames) return false;  // no pace to measure the silence by yet
    const uint64_t newest = arrivals_[(arrivals_seen_ - 1) % kPaceFrames];
    const uint64_t oldest = arrivals_[arrivals_seen_ % kPaceFrames];
    if (at_ns <= newest || newest < oldest) return false;
    const uint64_t silence = at_ns - newest;
    const uint64_t spacing = (newest - oldest) / (kPaceFrames - 1);
    return silence >= kQuietNs && silence > kQuietSpacings * spacing;
}

uint64_t SequenceLedger::read8(uint8_t low, uint64_t at_ns) const {
    const uint64_t nearest = unwrap8(low, next_);
    const bool would_repeat = nearest < next_ && !missing_bits_.test(nearest % kWindow);
    return would_repeat && repeat_implausible(at_ns) ? nearest + 256 : nearest;
}

SequenceLedger::Seen SequenceLedger::observe8(uint8_t low, uint64_t at_ns) {
    const Seen seen = observe(read8(low, at_ns));
    arrivals_[arrivals_seen_ % kPaceFrames] = at_ns;
    ++arrivals_seen_;
    return seen;
}

void SequenceLedger::skip_to(uint64_t number) {
    if (number <= next_) return;
    mark_missing(next_, number, true);
    next_ = number;
}

}  // namespace traffic_check
