#include "traffic_check/checked_frames.h"

#include <cstring>

namespace traffic_check {

namespace {

uint32_t pattern(int direction, uint32_t sequence) {
    return (sequence * 0x9E3779B1u) ^ (0x5AA50000u | static_cast<uint32_t>(direction));
}

uint32_t read_le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void write_le32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

FrameRecord checked_frame(int direction, uint32_t sequence) {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.id = kDirectionId[direction];
    frame.data_len = 8;
    write_le32(frame.data, sequence);
    write_le32(frame.data + 4, pattern(direction, sequence));
    return frame;
}

void SequenceChecker::on_frame(const FrameRecord& frame) {
    if (frame.id != kDirectionId[direction_] || frame.extern_flag != 0 || frame.remote_flag != 0) {
        ++counts_.foreign;
        return;
    }
    const uint32_t sequence = read_le32(frame.data);
    if (frame.data_len != 8 || sequence == 0 || read_le32(frame.data + 4) != pattern(direction_, sequence) ||
        (sequence > next_ && sequence - next_ > kLargestGap)) {
        ++counts_.corrupted;
        // Still in its place when its sequence number reads as one awaited:
        // then it is corrupted, not also lost.
        if (frame.data_len == 8 && sequence == next_) {
            ++next_;
        } else if (frame.data_len == 8) {
            missing_.erase(sequence);
        }
        return;
    }
    if (sequence >= next_) {
        for (uint32_t skipped = next_; skipped < sequence; ++skipped) missing_.insert(skipped);
        next_ = sequence + 1;
        ++counts_.received;
    } else if (missing_.erase(sequence) == 1) {
        ++counts_.reordered;
        ++counts_.received;
    } else {
        ++counts_.duplicated;
    }
}

SequenceCounts SequenceChecker::result(uint64_t sent) const {
    SequenceCounts counts = counts_;
    counts.lost = missing_.size() + (sent >= next_ ? sent - next_ + 1 : 0);
    return counts;
}

}  // namespace traffic_check
