#include "traffic_check/answer_window.h"

#include <algorithm>

namespace traffic_check {

namespace {

constexpr uint64_t kSliceNs = AnswerWindow::kMemoryNs / AnswerWindow::kSlices;

}  // namespace

AnswerWindow::AnswerWindow(uint32_t most) : most_(std::max<uint32_t>(most, 1)), widest_(std::min(kLeast, most_)) {}

void AnswerWindow::set_pace(uint64_t pause_ns, uint64_t slack_ns) {
    pause_ns_ = pause_ns;
    slack_ns_ = slack_ns;
    widest_ = size();
}

void AnswerWindow::answered(uint64_t round_trip_ns, uint64_t at_ns) {
    const uint64_t round_trip = std::max<uint64_t>(round_trip_ns, 1);  // 0 marks a slice without answers
    const uint64_t number = at_ns / kSliceNs;
    Slice& slice = slices_[number % kSlices];
    if (slice.quickest == 0 || slice.number != number) {
        slice = Slice{number, round_trip};
    } else {
        slice.quickest = std::min(slice.quickest, round_trip);
    }
    quickest_ = 0;
    for (const Slice& s : slices_) {
        if (s.quickest == 0 || s.number + kSlices <= number) continue;  // none, or older than the memory
        quickest_ = quickest_ == 0 ? s.quickest : std::min(quickest_, s.quickest);
    }
    widest_ = std::max(widest_, size());
}

uint32_t AnswerWindow::size() const {
    const uint32_t least = std::min(kLeast, most_);
    if (pause_ns_ == 0) return most_;
    // Before any answer, as for a round trip of no time: the slack alone.
    const uint64_t needed_ns = 2 * quickest_ + slack_ns_;
    const uint64_t frames = (needed_ns + pause_ns_ - 1) / pause_ns_;
    return static_cast<uint32_t>(std::clamp<uint64_t>(frames, least, most_));
}

}  // namespace traffic_check
