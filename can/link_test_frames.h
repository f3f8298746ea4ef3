// The frames of the two link tests of the Linux CAN tools.
//
// The full-duplex echo test: a host sends classical frames with identifier
// 0x77 and 8 data bytes, byte i of frame n being (n + i) mod 256, with at
// most 50 frames in flight; the device under test answers every data frame
// it receives with identifier + 1 and every data byte + 1, at the frame's
// own length; the host checks that the answers come in order and whole.
//
// The sequence test: a sender sends frames of one data byte, a sequence
// number rising by one modulo 256 from 0, on identifier 2 by default
// (standard or extended); a receiver reports every gap.
#ifndef CAN_LINK_TEST_FRAMES_H
#define CAN_LINK_TEST_FRAMES_H

#include <cstdint>
#include <optional>

#include "can/classical_frame.h"

namespace can {

namespace echo_test {

constexpr uint32_t kTestId = 0x77;
constexpr uint32_t kAnswerId = kTestId + 1;
constexpr uint8_t kLength = kMaxDataLength;
constexpr uint32_t kDefaultInFlight = 50;

// Byte i of test frame n.
constexpr uint8_t test_byte(uint64_t n, unsigned i) { return static_cast<uint8_t>(n + i); }

// The first `length` bytes (at most 8) rise by one each (mod 256), as in
// every frame of the test.
constexpr bool consecutive(const uint8_t (&data)[kMaxDataLength], uint8_t length) {
    for (uint8_t i = 1; i < length && i < kMaxDataLength; ++i) {
        if (data[i] != static_cast<uint8_t>(data[0] + i)) return false;
    }
    return true;
}

// The identifier the device under test answers with; nothing where the
// identifier has no successor in its format.
constexpr std::optional<uint32_t> answer_id(uint32_t id, bool extended) {
    if (id >= id_mask(extended)) return std::nullopt;
    return id + 1;
}

// The answer's bytes: each of the first `length` (at most 8) one more.
constexpr void answer_bytes(uint8_t (&data)[kMaxDataLength], uint8_t length) {
    for (uint8_t i = 0; i < length && i < kMaxDataLength; ++i) data[i] = static_cast<uint8_t>(data[i] + 1);
}

}  // namespace echo_test

namespace sequence_test {

constexpr uint32_t kDefaultId = 2;
constexpr uint8_t kLength = 1;

}  // namespace sequence_test

}  // namespace can

#endif
