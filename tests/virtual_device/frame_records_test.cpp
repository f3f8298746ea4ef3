#include "virtual_device/frame_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace virtual_device {
namespace {

// Records are compared with byte images written out by hand, so a field at
// the wrong offset or width shows as a wrong value.
std::array<uint8_t, 24> bytes_of(const FrameRecord& record) {
    std::array<uint8_t, 24> bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

TEST(RecordFromFrame, WritesEveryByteItsOwnWay) {
    ReceivedFrame received;
    received.frame.id = 0x1ABCDEF;
    received.frame.extended = true;
    received.frame.dlc = 2;
    received.frame.data[0] = 0x5A;
    received.frame.data[1] = 0xA5;
    received.time_ns = 5'000'000'123 + 70'000;  // 70 µs after a start at 5 s
    const std::array<uint8_t, 24> expected = {
        0xEF, 0xCD, 0xAB, 0x01, 70, 0, 0, 0, 0, 0, 1, 2, 0x5A, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes_of(record_from_frame(received, 5'000'000'123)), expected);
}

TEST(RecordFromFrame, StampWrapsAfter32BitsOfMicroseconds) {
    ReceivedFrame received;
    received.frame.dlc = 0;
    const uint64_t start_ns = 3'000'000'000;
    received.time_ns = start_ns + (uint64_t{1} << 32) * 1000 + 70'000;  // 71 min 35 s and 70 µs on
    EXPECT_EQ(uint32_t{record_from_frame(received, start_ns).time_stamp}, 70u);
}

TEST(ErrorInfoOf, SaturatesWhatTheRecordCannotHold) {
    ErrorCounters counters;
    for (int i = 0; i < 40; ++i) counters.transmit_error();  // 256 and beyond: bus-off
    for (int i = 0; i < 3; ++i) counters.receive_error();
    const ErrorInfo info = error_info_of(counters, LastError::bit, 70000, 2);
    uint8_t bytes[8];
    std::memcpy(bytes, &info, sizeof bytes);
    const uint8_t expected[8] = {3, 2, 0xFF, 0xFF, 0, 0xFF, 2, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0)
        << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]) << " " << int(bytes[3]) << " " << int(bytes[4])
        << " " << int(bytes[5]) << " " << int(bytes[6]) << " " << int(bytes[7]);
}

}  // namespace
}  // namespace virtual_device
