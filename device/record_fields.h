// What the project's device libraries share about the records: how a count
// too large for its field is written, and how a receive time becomes a time
// stamp. (Which FrameRecords are classical CAN frames: can/frame_record.h.)
#ifndef DEVICE_RECORD_FIELDS_H
#define DEVICE_RECORD_FIELDS_H

#include <cstdint>
#include <limits>

namespace pelax {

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
