#include "traffic_check/checked_frames.h"

#include <algorithm>
#include <cstring>

#include "can/classical_frame.h"
#include "can/little_endian.h"

namespace traffic_check {

namespace {

// 24 bits from the sequence number, the tag and the direction.
uint32_t check_of(int direction, uint32_t sequence, uint8_t tag) {
    const uint32_t mixed =
        (sequence * 0x9E3779B1u) ^ (uint32_t{tag} * 0x85EBCA6Bu) ^ (0x5AA50000u | static_cast<uint32_t>(direction));
    return (mixed ^ (mixed >> 24)) & 0xFFFFFFu;
}

}  // namespace

uint32_t sequence_of(const FrameRecord& frame) { return can::get_little_endian(frame.data, 4); }

FrameRecord checked_frame(int direction, uint32_t sequence, uint8_t tag) {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.id = kDirectionId[direction];
    frame.data_len = can::kMaxDataLength;
    can::put_little_endian(frame.data, sequence, 4);
    frame.data[4] = tag;
    can::put_little_endian(frame.data + 5, check_of(direction, sequence, tag), 3);
    return frame;
}

bool SequenceChecker::WindowBits::test(uint32_t sequence) const {
    const uint32_t bit = sequence % kWindow;
    return (words_[bit / 64] >> (bit % 64) & 1u) != 0;
}

bool SequenceChecker::WindowBits::set(uint32_t sequence, bool value) {
    const uint32_t bit = sequence % kWindow;
    uint64_t& word = words_[bit / 64];
    const uint64_t mask = uint64_t{1} << (bit % 64);
    if (((word & mask) != 0) == value) return false;
    word ^= mask;
    return true;
}

SequenceChecker::SequenceChecker(int direction, uint8_t tag) : direction_(direction), tag_(tag) {}

bool SequenceChecker::is_missing(uint32_t sequence) const {
    return sequence >= window_start_ && sequence < next_ && missing_.test(sequence);
}

void SequenceChecker::set_missing(uint32_t sequence, bool missing) {
    if (!missing_.set(sequence, missing)) return;
    if (missing) {
        ++missing_now_;
    } else {
        --missing_now_;
    }
}

void SequenceChecker::slide_to(uint32_t new_next) {
    const uint32_t start = new_next > kWindow ? new_next - kWindow : 1;
    for (; window_start_ < start; ++window_start_) {
        if (window_start_ >= next_) {
            ++lost_for_good_;  // jumped over and out of the window at once
            continue;
        }
        if (is_missing(window_start_)) {
            set_missing(window_start_, false);
            ++lost_for_good_;
        }
        placed_by_corrupted_.set(window_start_, false);
    }
}

void SequenceChecker::on_frame(const FrameRecord& frame) {
    if (frame.id != kDirectionId[direction_] || frame.extern_flag != 0 || frame.remote_flag != 0) {
        ++counts_.foreign;
        return;
    }
    const bool sequence_readable = frame.data_len >= 4;
    const uint32_t sequence = sequence_readable ? can::get_little_endian(frame.data, 4) : 0;
    const uint8_t tag = frame.data[4];
    const bool checks_out = frame.data_len == can::kMaxDataLength && sequence != 0 &&
                            can::get_little_endian(frame.data + 5, 3) == check_of(direction_, sequence, tag);
    if (checks_out && tag != tag_) {
        ++counts_.late;  // whole, from an earlier rate or run
        return;
    }
    if (!checks_out || (sequence > next_ && sequence - next_ > kWindow)) {
        ++counts_.corrupted;
        // Still in its place when its sequence number reads as the one
        // awaited (also when the frame was cut short): corrupted, not also
        // lost. A whole copy arriving later takes its place.
        if (sequence_readable && sequence != 0 && sequence == next_) {
            slide_to(next_ + 1);
            placed_by_corrupted_.set(sequence, true);
            ++next_;
        } else if (sequence_readable && is_missing(sequence)) {
            set_missing(sequence, false);
            placed_by_corrupted_.set(sequence, true);
        }
        return;
    }
    if (sequence >= next_) {
        // The window moves first, so that no bit still stands for a number
        // a whole window older.
        slide_to(sequence + 1);
        for (uint32_t skipped = std::max(next_, window_start_); skipped < sequence; ++skipped) {
            set_missing(skipped, true);
        }
        next_ = sequence + 1;
        ++counts_.received;
    } else if (is_missing(sequence)) {
        set_missing(sequence, false);
        ++counts_.reordered;
        ++counts_.received;
    } else if (sequence >= window_start_ && placed_by_corrupted_.set(sequence, false)) {
        ++counts_.received;  // the whole copy of a frame that came corrupted first
    } else {
        ++counts_.duplicated;
    }
}

SequenceCounts SequenceChecker::result(uint64_t sent) const {
    SequenceCounts counts = counts_;
    counts.lost = lost_for_good_ + missing_now_ + (sent >= next_ ? sent - next_ + 1 : 0);
    return counts;
}

}  // namespace traffic_check
