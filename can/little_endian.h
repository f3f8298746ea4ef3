// Unsigned numbers in `count` bytes (1 to 4), least significant byte first,
// as the frames of both programs carry their counters.
#ifndef CAN_LITTLE_ENDIAN_H
#define CAN_LITTLE_ENDIAN_H

#include <cstdint>

namespace can {

constexpr void put_little_endian(uint8_t* bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t get_little_endian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace can

#endif
