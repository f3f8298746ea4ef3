#include "traffic_check/answer_window.h"

#include <algorithm>

namespace traffic_check {

AnswerWindow::AnswerWindow(uint32_t most) : most_(std::max<uint32_t>(most, 1)), widest_(std::min(kLeast, most_)) {}

void AnswerWindow::answered(uint64_t round_trip_ns) {
    recent_[answers_ % kRecent] = round_trip_ns;
    ++answers_;
    widest_ = std::max(widest_, size());
}

uint64_t AnswerWindow::median() const {
    const size_t n = std::min(answers_, kRecent);
    std::array<uint64_t, kRecent> sorted = recent_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(n));
    return *middle;
}

uint32_t AnswerWindow::size() const {
    const uint32_t least = std::min(kLeast, most_);
    if (pause_ns_ == 0) return most_;
    if (answers_ == 0) return least;
    const uint64_t round_trip_frames = (median() + pause_ns_ - 1) / pause_ns_;
    const uint64_t needed = round_trip_frames + kSpare;
    return static_cast<uint32_t>(std::clamp<uint64_t>(needed, least, most_));
}

}  // namespace traffic_check
