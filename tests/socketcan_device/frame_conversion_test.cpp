/*
 * Checks both conversions between the program's FrameRecord and the kernel's can_frame. A good
 * record is turned into a kernel frame, compared field by field, then turned back and compared
 * with where it started. Records that break a range rule must be refused, and a received frame
 * that claims more than eight bytes must be cut to eight.
 */
#include "socketcan_device/frame_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace socketcan_device {
namespace {

// The data is a0 to a7 whatever the length, so a conversion that copies bytes past data_len is
// caught. The memset leaves send_type and the reserved bytes at zero.
FrameRecord record(uint32_t id, bool extended, bool remote, uint8_t length) {
    FrameRecord r;
    std::memset(&r, 0, sizeof r);
    r.id = id;
    r.extern_flag = extended ? 1 : 0;
    r.remote_flag = remote ? 1 : 0;
    r.data_len = length;
    for (int i = 0; i < 8; ++i) r.data[i] = static_cast<uint8_t>(0xa0 + i);
    return r;
}

struct Good {
    const char* name;
    FrameRecord record;
    canid_t can_id;  // identifier with the kernel's flags
    friend void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }
};

class GoodRecords : public testing::TestWithParam<Good> {};

TEST_P(GoodRecords, BecomeTheKernelFrameAndComeBackUnchanged) {
    const Good& c = GetParam();
    can_frame frame;
    // Filled with 0xee so that a field or data byte the conversion forgets to write does not pass
    // for zero.
    std::memset(&frame, 0xee, sizeof frame);
    ASSERT_TRUE(to_can_frame(c.record, frame));
    EXPECT_EQ(frame.can_id, c.can_id);
    EXPECT_EQ(frame.len, c.record.data_len);
    const bool remote = c.record.remote_flag == 1;
    for (int i = 0; i < 8; ++i) {
        // Only the data bytes that are sent carry data; the rest are zero.
        const bool sent = !remote && i < c.record.data_len;
        EXPECT_EQ(frame.data[i], sent ? c.record.data[i] : 0) << "byte " << i;
    }

    const FrameRecord back = to_frame_record(frame, 1234);
    EXPECT_EQ(back.id, c.record.id);
    EXPECT_EQ(back.extern_flag, c.record.extern_flag);
    EXPECT_EQ(back.remote_flag, c.record.remote_flag);
    EXPECT_EQ(back.data_len, c.record.data_len);
    EXPECT_EQ(back.time_stamp, 1234u);
    EXPECT_EQ(back.send_type, 0);
    // A remote frame carries no data, so its bytes are lost on the way through the kernel frame
    // and are not compared.
    for (int i = 0; i < c.record.data_len && !remote; ++i) EXPECT_EQ(back.data[i], c.record.data[i]);
    for (const uint8_t byte : back.reserved) EXPECT_EQ(byte, 0);
}

// The flag follows extern_flag, not the size of the identifier: 0x12 would fit a standard frame,
// yet as an extended one it must carry CAN_EFF_FLAG.
INSTANTIATE_TEST_SUITE_P(Frames, GoodRecords,
    testing::Values(Good{"program_frame", record(0, false, false, 8), 0},
        Good{"largest_standard", record(0x7ff, false, false, 3), 0x7ff},
        Good{"largest_extended", record(0x1fffffff, true, false, 8), 0x1fffffff | CAN_EFF_FLAG},
        Good{"small_extended_id", record(0x12, true, false, 1), 0x12 | CAN_EFF_FLAG},
        Good{"remote", record(0x123, false, true, 4), 0x123 | CAN_RTR_FLAG},
        Good{"extended_remote", record(0x1abcdef, true, true, 0), 0x1abcdef | CAN_EFF_FLAG | CAN_RTR_FLAG},
        Good{"no_data", record(0x100, false, false, 0), 0x100}),
    [](const auto& info) { return std::string(info.param.name); });

struct Bad {
    const char* name;
    FrameRecord record;
    friend void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }
};

FrameRecord with(FrameRecord r, void (*change)(FrameRecord&)) {
    change(r);
    return r;
}

class BadRecords : public testing::TestWithParam<Bad> {};

TEST_P(BadRecords, AreNotSent) {
    can_frame frame;
    EXPECT_FALSE(to_can_frame(GetParam().record, frame));
}

// The identifiers are one above the largest allowed: 0x7ff + 1 = 0x800 for 11 bits, 0x1fffffff + 1
// = 0x20000000 for 29 bits.
INSTANTIATE_TEST_SUITE_P(Frames, BadRecords,
    testing::Values(Bad{"standard_id_too_wide", record(0x800, false, false, 8)},
        Bad{"extended_id_too_wide", record(0x20000000, true, false, 8)}, Bad{"nine_bytes", record(0, false, false, 9)},
        Bad{"send_type_1", with(record(0, false, false, 8), [](FrameRecord& r) { r.send_type = 1; })},
        Bad{"remote_flag_2", with(record(0, false, false, 8), [](FrameRecord& r) { r.remote_flag = 2; })},
        Bad{"extern_flag_2", with(record(0, false, false, 8), [](FrameRecord& r) { r.extern_flag = 2; })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceivedFrames, LengthAboveEightIsCutToEight) {
    can_frame frame;
    std::memset(&frame, 0x5a, sizeof frame);
    frame.can_id = 0x10;
    // The length field can hold 15, but there are only eight data bytes to copy.
    frame.len = 15;
    const FrameRecord r = to_frame_record(frame, 0);
    EXPECT_EQ(r.data_len, 8);
    EXPECT_EQ(r.id, 0x10u);
    for (const uint8_t byte : r.reserved) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace socketcan_device
