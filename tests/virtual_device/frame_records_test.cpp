#include "virtual_device/frame_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace virtual_device {
namespace {

// Records are built from byte images written out by hand, so a field at the
// wrong offset or width shows as a wrong value.
FrameRecord record_of(const std::array<uint8_t, 24>& bytes) {
    FrameRecord record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

std::array<uint8_t, 24> bytes_of(const FrameRecord& record) {
    std::array<uint8_t, 24> bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

TEST(FrameFromRecord, ReadsIdentifierFlagsLengthAndData) {
    // id 0x123, send type 0, data frame, base format, 3 bytes A1 B2 C3, then bytes the frame does not carry.
    const auto frame = frame_from_record(record_of({0x23, 0x01, 0, 0, 9, 9, 9, 9, 0, 0, 0, 3,  //
        0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0, 7, 7, 7, 7}));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 0x123u);
    EXPECT_FALSE(frame->extended);
    EXPECT_FALSE(frame->remote);
    EXPECT_EQ(frame->dlc, 3);
    EXPECT_EQ(frame->data[0], 0xA1);
    EXPECT_EQ(frame->data[2], 0xC3);
    EXPECT_EQ(frame->data[3], 0) << "bytes beyond the length are not sent";
}

TEST(FrameFromRecord, ExtendedRemoteFrameCarriesNoData) {
    const auto frame = frame_from_record(record_of({0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 1, 1, 8,  //
        1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 0x1FFFFFFFu);
    EXPECT_TRUE(frame->extended);
    EXPECT_TRUE(frame->remote);
    EXPECT_EQ(frame->dlc, 8);
    for (uint8_t byte : frame->data) EXPECT_EQ(byte, 0);
}

struct RefusedRecord {
    const char* name;
    std::array<uint8_t, 24> bytes;
    friend void PrintTo(const RefusedRecord& c, std::ostream* os) { *os << c.name; }
};

class FrameFromRecordRefuses : public testing::TestWithParam<RefusedRecord> {};

TEST_P(FrameFromRecordRefuses, ARecordThatIsNoClassicalFrame) {
    EXPECT_FALSE(frame_from_record(record_of(GetParam().bytes)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Records, FrameFromRecordRefuses,
    testing::Values(RefusedRecord{"send_type_1", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 8}},
        RefusedRecord{"remote_flag_2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 8}},
        RefusedRecord{"extern_flag_2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 8}},
        RefusedRecord{"length_9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
        RefusedRecord{"base_id_0x800", {0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}},
        RefusedRecord{"extended_id_0x20000000", {0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 1, 8}}),
    [](const testing::TestParamInfo<RefusedRecord>& info) { return std::string(info.param.name); });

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
