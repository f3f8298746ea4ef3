#include "traffic_check/checked_frames.h"

#include <cstring>

namespace traffic_check {

namespace {

// 24 bits from the sequence number, the tag and the direction.
uint32_t check_of(int direction, uint32_t sequence, uint8_t tag) {
    const uint32_t mixed =
        (sequence * 0x9E3779B1u) ^ (uint32_t{tag} * 0x85EBCA6Bu) ^ (0x5AA50000u | static_cast<uint32_t>(direction));
    return (mixed ^ (mixed >> 24)) & 0xFFFFFFu;
}

uint32_t read_le(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

void write_le(uint8_t* bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint32_t sequence_of(const FrameRecord& frame) { return read_le(frame.data, 4); }

FrameRecord checked_frame(int direction, uint32_t sequence, uint8_t tag) {
    FrameRecord frame;
    std::memset(&frame, 0, sizeof frame);
    frame.id = kDirectionId[direction];
    frame.data_len = 8;
    write_le(frame.data, sequence, 4);
    frame.data[4] = tag;
    write_le(frame.data + 5, check_of(direction, sequence, tag), 3);
    return frame;
}

SequenceChecker::SequenceChecker(int direction, uint8_t tag)
        : direction_(direction), tag_(tag), ledger_(kWindow) {
    ledger_.start_at(1);
}

void SequenceChecker::on_frame(const FrameRecord& frame) {
    if (frame.id != kDirectionId[direction_] || frame.extern_flag != 0 || frame.remote_flag != 0) {
        ++counts_.foreign;
        return;
    }
    const bool sequence_readable = frame.data_len >= 4;
    const uint32_t sequence = sequence_readable ? read_le(frame.data, 4) : 0;
    const uint8_t tag = frame.data[4];
    const bool checks_out =
        frame.data_len == 8 && sequence != 0 && read_le(frame.data + 5, 3) == check_of(direction_, sequence, tag);
    if (checks_out && tag != tag_) {
        ++counts_.late;  // whole, from an earlier rate or run
        return;
    }
    if (!checks_out || (sequence > ledger_.next() && sequence - ledger_.next() > kWindow)) {
        ++counts_.corrupted;
        // Still in its place when its sequence number reads as the one
        // awaited (also when the frame was cut short), or as one missing:
        // corrupted, not also lost. A whole copy arriving later takes its place.
        if (sequence_readable && sequence != 0) ledger_.observe_damaged(sequence);
        return;
    }
    if (ledger_.observe(sequence) != SequenceLedger::Seen::repeated) ++counts_.received;
}

SequenceCounts SequenceChecker::result(uint64_t sent) const {
    SequenceCounts counts = counts_;
    counts.duplicated = ledger_.duplicated();
    counts.reordered = ledger_.reordered();
    counts.lost = ledger_.missing() + (sent >= ledger_.next() ? sent - ledger_.next() + 1 : 0);
    return counts;
}

}  // namespace traffic_check
