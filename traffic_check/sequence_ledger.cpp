#include "traffic_check/sequence_ledger.h"

#include <algorithm>

namespace traffic_check {

uint64_t unwrap8(uint8_t low, uint64_t reference) {
    const auto offset = static_cast<int8_t>(static_cast<uint8_t>(low - static_cast<uint8_t>(reference)));
    if (offset < 0 && reference < static_cast<uint64_t>(-int{offset})) return reference + uint64_t(offset + 256);
    return reference + static_cast<uint64_t>(int64_t{offset});
}

void SequenceLedger::mark_missing(uint64_t from, uint64_t to) {
    if (to <= from) return;
    missing_ += to - from;
    for (uint64_t n = std::max(from, to > kWindow ? to - kWindow : 0); n < to; ++n) missing_bits_.set(n % kWindow);
}

SequenceLedger::Seen SequenceLedger::observe(uint64_t number) {
    if (number >= next_) {
        const bool gap = number > next_;
        mark_missing(next_, number);
        missing_bits_.reset(number % kWindow);
        next_ = number + 1;
        return gap ? Seen::after_gap : Seen::in_order;
    }
    if (next_ - number <= kWindow && missing_bits_.test(number % kWindow)) {
        missing_bits_.reset(number % kWindow);
        --missing_;
        ++reordered_;
        return Seen::late;
    }
    ++duplicated_;
    return Seen::repeated;
}

void SequenceLedger::skip_to(uint64_t number) {
    if (number <= next_) return;
    mark_missing(next_, number);
    next_ = number;
}

}  // namespace traffic_check
