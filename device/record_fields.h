// What the project's device libraries share about the records: how a count
// too large for its field is written. (Which FrameRecords are classical CAN
// frames: can/frame_record.h.)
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

}  // namespace pelax

#endif
