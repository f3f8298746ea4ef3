#include "traffic_check/answer_window.h"

#include <algorithm>

namespace traffic_check {

AnswerWindow::AnswerWindow(uint32_t most) : most_(std::max<uint32_t>(most, 1)), widest_(std::min(kLeast, most_)) {}

void AnswerWindow::set_pace(uint64_t pause_ns, uint64_t loop_rest_ns) {
    pause_ns_ = pause_ns;
    loop_rest_ns_ = loop_rest_ns;
    widest_ = size();
}

void AnswerWindow::answered(uint64_t round_trip_ns) {
    recent_[answers_ % kRecent] = round_trip_ns;
    ++answers_;
    widest_ = std::max(widest_, size());
}

uint64_t AnswerWindow::quickest() const {
    const size_t n = std::min(answers_, kRecent);
    return *std::min_element(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(n));
}

uint32_t AnswerWindow::size() const {
    const uint32_t least = std::min(kLeast, most_);
    if (pause_ns_ == 0) return most_;
    if (answers_ == 0) return least;
    const uint64_t needed_ns = 2 * quickest() + loop_rest_ns_;
    const uint64_t frames = (needed_ns + pause_ns_ - 1) / pause_ns_;
    return static_cast<uint32_t>(std::clamp<uint64_t>(frames, least, most_));
}

}  // namespace traffic_check
