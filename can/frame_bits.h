// A classical CAN data or remote frame as bits on the wire (ISO 11898-1):
// SOF, arbitration field, control field, data, CRC-15, then the fixed tail
// (CRC delimiter, ACK slot, ACK delimiter, 7 bits of end of frame and the
// 3-bit intermission). Bit stuffing covers SOF to the end of the CRC: after
// five equal bits one bit of the opposite level is inserted, and that bit
// starts the next run.
//
// Without stuff bits a base-format frame with n data bytes is 47 + 8n bits
// long (intermission included); the worst case with stuffing is 55 + 10n.
#ifndef CAN_FRAME_BITS_H
#define CAN_FRAME_BITS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "can/classical_frame.h"

namespace can {

constexpr uint8_t kDominant = 0;
constexpr uint8_t kRecessive = 1;

// Bits after the CRC: CRC delimiter, ACK slot, ACK delimiter, EOF, intermission.
constexpr unsigned kTailBits = 1 + 1 + 1 + 7 + 3;

// SOF to the end of the CRC of the longest frame (extended, 8 data bytes),
// before and after stuffing.
constexpr size_t kMostUnstuffedBits = 1 + 11 + 2 + 18 + 3 + 4 + 64 + 15;
constexpr size_t kMostStuffedBits = kMostUnstuffedBits + (kMostUnstuffedBits - 1) / 4;

// Bits of one frame, held in place: working out a frame's bits, which the
// check does for every frame it sends and the virtual bus for every frame
// it carries, allocates nothing.
template <typename T>
class FrameBitArray {
public:
    void push_back(T value) { items_[size_++] = value; }  // at most kMostStuffedBits
    size_t size() const { return size_; }
    const T& operator[](size_t i) const { return items_[i]; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }

private:
    std::array<T, kMostStuffedBits> items_;
    size_t size_ = 0;
};

using FrameBits = FrameBitArray<uint8_t>;

// CRC-15 (polynomial 0x4599, initial value 0) over bits, MSB first.
uint16_t crc15(std::span<const uint8_t> bits);

// SOF to the end of the CRC, before stuffing.
FrameBits unstuffed_bits(const CanFrame& frame);

struct StuffedBits {
    FrameBits level;                  // SOF to the end of the CRC, stuff bits included
    FrameBitArray<int16_t> position;  // index into the unstuffed bits, -1 for a stuff bit
};

StuffedBits stuff(const FrameBits& bits);

// Unstuffed positions of the last arbitration bit: the IDE bit of a base
// frame (a base frame beats an extended one with the same base identifier
// there), the RTR bit of an extended frame.
int arbitration_end(const CanFrame& frame);

// Bits the frame occupies on the bus, stuff bits and intermission included.
unsigned frame_length_bits(const CanFrame& frame);

// The most bits a frame of this format and length can occupy: every stuff
// bit there can be (one per four bits after the first five of SOF to CRC).
unsigned worst_case_length_bits(uint8_t dlc, bool extended);

}  // namespace can

#endif
