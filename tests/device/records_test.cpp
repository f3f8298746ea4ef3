// The records' byte layout as the library sees it: each record is filled
// field by field and compared with its bytes written out by hand, so a field
// at the wrong offset, of the wrong width or the wrong byte order shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "device/device_library.h"
#include "device/record_fields.h"

namespace {

// Two groups of tests. In the layout tests zeroed supplies a record whose bytes are all 0, the
// test sets its fields, and bytes_of copies the whole object into an array to compare with the
// expected one. Both arrays carry their size in the type, so a record that grows or shrinks stops
// the test from compiling. The expected bytes put the low byte first, as a little-endian host
// stores them. The second group runs pelax::time_stamp_since over a table of nanosecond pairs.
template <class Record>
std::array<uint8_t, sizeof(Record)> bytes_of(const Record& record) {
    std::array<uint8_t, sizeof(Record)> bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Bytes a test leaves unset must read as 0, because bytes_of copies them too and the comparison
// covers the full size.
template <class Record>
Record zeroed() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

TEST(Records, ChannelConfigBytes) {
    auto config = zeroed<ChannelConfig>();
    config.baudrate = 0x11223344;
    config.sample_point = 0.875;  // 0x3FEC000000000000
    // The double fills bytes 14 to 21, off any 8-byte boundary, so the record has to stay packed.
    // Its low six bytes are 0, leaving 0xEC and 0x3F at 20 and 21 to fix its place.
    const std::array<uint8_t, 24> expected = {
        0, 0, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0x3F, 0, 0};
    EXPECT_EQ(bytes_of(config), expected);
}

TEST(Records, FrameRecordBytes) {
    auto frame = zeroed<FrameRecord>();
    frame.id = 0x1ABCDEF;
    frame.time_stamp = 0x01020304;
    frame.send_type = 0x05;
    frame.remote_flag = 0x06;
    frame.extern_flag = 0x07;
    frame.data_len = 8;
    const uint32_t counter = 0x12345678;
    std::memcpy(frame.data, &counter, sizeof counter);
    // The last data byte, at offset 12 + 7 = 19, pins the end of the data field.
    frame.data[7] = 0x99;
    const std::array<uint8_t, 24> expected = {0xEF, 0xCD, 0xAB, 0x01, 0x04, 0x03, 0x02, 0x01, 0x05, 0x06, 0x07, 8, 0x78,
        0x56, 0x34, 0x12, 0, 0, 0, 0x99, 0, 0, 0, 0};
    EXPECT_EQ(bytes_of(frame), expected);
}

TEST(Records, BoardInfoBytes) {
    auto info = zeroed<BoardInfo>();
    info.hw_Version = 0x0102;
    info.fw_Version = 0x0304;
    info.dr_Version = 0x0506;
    info.in_Version = 0x0708;
    info.irq_Num = 0x090A;
    info.can_Num = 0x0B;
    std::memcpy(info.str_Serial_Num, "S1", 2);
    info.str_Serial_Num[19] = 'z';
    std::memcpy(info.str_hw_Type, "HW", 2);
    info.str_hw_Type[47] = 'y';
    // 11 bytes of numbers, 20 of serial number and 48 of hardware type make 79. The marks in each
    // text's first and last bytes catch a wrong length.
    std::array<uint8_t, 79> expected{};
    const uint8_t head[] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0x0B, 'S', '1'};
    std::memcpy(expected.data(), head, sizeof head);
    expected[30] = 'z';
    expected[31] = 'H';
    expected[32] = 'W';
    expected[78] = 'y';
    EXPECT_EQ(bytes_of(info), expected);
}

TEST(Records, ErrorInfoBytes) {
    auto info = zeroed<ErrorInfo>();
    info.error_state = 2;
    info.last_error = 1;
    info.overrun_count = 0x0304;
    info.receive_error = 0x55;
    info.send_error = 0x80;
    info.bus_off_count = 0x0607;
    const std::array<uint8_t, 8> expected = {2, 1, 0x04, 0x03, 0x55, 0x80, 0x07, 0x06};
    EXPECT_EQ(bytes_of(info), expected);
}

// The time stamp both libraries write: microseconds from the channel's zero,
// truncated, in 32 bits that wrap; nothing before the zero.
struct StampCase {
    const char* name;
    uint64_t at_ns;
    uint64_t zero_ns;
    uint32_t stamp;
};

class TimeStampSince : public testing::TestWithParam<StampCase> {};

TEST_P(TimeStampSince, CountsMicrosecondsFromTheZeroIn32Bits) {
    EXPECT_EQ(pelax::time_stamp_since(GetParam().at_ns, GetParam().zero_ns), GetParam().stamp);
}

// The odd 123 ns matter: dividing both times by 1000 before subtracting would give 1 for kZero +
// 999, where the table wants 0.
constexpr uint64_t kZero = 7'000'000'000'123;  // a channel started late in the host's uptime
// 2^32 microseconds in nanoseconds; the shift needs a 64-bit operand.
constexpr uint64_t kWrapNs = (uint64_t{1} << 32) * 1000;

// Past the wrap, 70'000 ns more gives 2^32 + 70 microseconds, whose low 32 bits are 70. A time
// before the zero must give 0, not the huge value an unsigned subtraction would wrap to.
INSTANTIATE_TEST_SUITE_P(Stamps, TimeStampSince,
    testing::Values(StampCase{"at_the_zero", kZero, kZero, 0}, StampCase{"under_a_microsecond", kZero + 999, kZero, 0},
        StampCase{"one_microsecond", kZero + 1000, kZero, 1},
        StampCase{"truncated_not_rounded", kZero + 2999, kZero, 2},
        StampCase{"last_before_the_wrap", kZero + kWrapNs - 1, kZero, 0xFFFFFFFFu},
        StampCase{"the_wrap", kZero + kWrapNs, kZero, 0},
        StampCase{"past_the_wrap", kZero + kWrapNs + 70'000, kZero, 70},
        StampCase{"two_wraps", kZero + 2 * kWrapNs + 5'000, kZero, 5},
        StampCase{"before_the_zero", kZero - 1, kZero, 0}, StampCase{"long_before_the_zero", 0, kZero, 0}),
    [](const testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

}  // namespace
