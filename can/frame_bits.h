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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "can/classical_frame.h"

namespace can {

constexpr uint8_t kDominant = 0;
constexpr uint8_t kRecessive = 1;

// Bits after the CRC: CRC delimiter, ACK slot, ACK delimiter, EOF, intermission.
constexpr unsigned kTailBits = 1 + 1 + 1 + 7 + 3;

// CRC-15 (polynomial 0x4599, initial value 0) over bits, MSB first.
uint16_t crc15(const std::vector<uint8_t>& bits);

// SOF to the end of the CRC, before stuffing.
std::vector<uint8_t> unstuffed_bits(const CanFrame& frame);

struct StuffedBits {
    std::vector<uint8_t> level;     // SOF to the end of the CRC, stuff bits included
    std::vector<int16_t> position;  // index into the unstuffed bits, -1 for a stuff bit
};

StuffedBits stuff(const std::vector<uint8_t>& bits);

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
