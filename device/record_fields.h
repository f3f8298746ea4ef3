// What the project's device libraries share about the records: which
// FrameRecords are classical CAN frames, how a count too large for its
// field is written, and how a receive time becomes a time stamp.
#ifndef DEVICE_RECORD_FIELDS_H
#define DEVICE_RECORD_FIELDS_H

#include <cstdint>
#include <limits>

#include "device/device_library.h"

namespace pelax {

inline constexpr uint32_t kBaseIdMask = 0x7ff;           // 11 bits
inline constexpr uint32_t kExtendedIdMask = 0x1fffffff;  // 29 bits
inline constexpr uint8_t kMaxDataLength = 8;

// A frame the program may ask to send: send type 0, remote and extended
// flags 0 or 1, length 0 to 8, identifier within 11 bits (29 when extended).
constexpr bool is_classical_frame(const FrameRecord& record) {
    if (record.send_type != 0 || record.remote_flag > 1 || record.extern_flag > 1) return false;
    if (record.data_len > kMaxDataLength) return false;
    return record.id <= (record.extern_flag == 1 ? kExtendedIdMask : kBaseIdMask);
}

// A count written into a record field too narrow for it: the field's largest
// value, never a wrapped one.
template <class Field>
constexpr Field saturated(uint64_t value) {
    constexpr uint64_t most = std::numeric_limits<Field>::max();
    return static_cast<Field>(value > most ? most : value);
}

// A received frame's time_stamp: microseconds from the channel's zero to
// at_ns (both on the monotonic clock), kept to the field's 32 bits, so it
// wraps every 2^32 us. A time before the zero reads 0.
constexpr uint32_t time_stamp_since(uint64_t at_ns, uint64_t zero_ns) {
    return at_ns <= zero_ns ? 0 : static_cast<uint32_t>((at_ns - zero_ns) / 1000);
}

}  // namespace pelax

#endif
