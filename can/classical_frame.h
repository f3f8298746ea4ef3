// A classical CAN frame and the limits of its fields: an 11-bit base or a
// 29-bit extended identifier, a 4-bit data length code, at most 8 data
// bytes. A DLC of 9 to 15 is legal on the wire and still means 8 bytes.
#ifndef CAN_CLASSICAL_FRAME_H
#define CAN_CLASSICAL_FRAME_H

#include <cstdint>

namespace can {

inline constexpr uint32_t kStandardIdMask = 0x7FF;       // 11 bits
inline constexpr uint32_t kExtendedIdMask = 0x1FFFFFFF;  // 29 bits
inline constexpr uint8_t kMaxDataLength = 8;
inline constexpr uint8_t kMaxDlc = 15;  // the DLC field's 4 bits

struct CanFrame {
    uint32_t id = 0;  // 11 bits, or 29 when extended
    bool extended = false;
    bool remote = false;
    uint8_t dlc = 0;  // 0 to 8
    uint8_t data[kMaxDataLength] = {};
};

constexpr uint32_t id_mask(bool extended) { return extended ? kExtendedIdMask : kStandardIdMask; }

// Data bytes by DLC.
inline constexpr uint8_t kDlcToLength[kMaxDlc + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8};

// Data bytes a DLC stands for; a value beyond the field's 4 bits as 15.
constexpr uint8_t data_length(uint8_t dlc) { return kDlcToLength[dlc > kMaxDlc ? kMaxDlc : dlc]; }

}  // namespace can

#endif
