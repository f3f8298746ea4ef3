/*
 * Checks how a raw device record becomes a CanFrame, and which records are refused. Each test lays
 * out the bytes by hand, turns them into a FrameRecord through record_of and passes that to
 * frame_of_record. The refused cases and the limit cases also go through is_classical_frame, so
 * the check and the conversion have to agree. Together they pin both sides of the limits for
 * identifier and length.
 */
#include "can/frame_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace can {
namespace {

// Records are built from byte images written out by hand, so a field at the
// wrong offset or width shows as a wrong value.
FrameRecord record_of(const std::array<uint8_t, 24>& bytes) {
    FrameRecord record;
    // The image is copied as it stands, so its multi-byte fields are in little-endian order: 23 01
    // 00 00 is 0x123. FrameRecord must not be larger than the 24 bytes of the image, or the copy
    // would read past its end.
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

TEST(FrameOfRecord, ReadsIdentifierFlagsLengthAndData) {
    // id 0x123, send type 0, data frame, base format, 3 bytes A1 B2 C3, then bytes the frame does not carry.
    const auto frame = frame_of_record(record_of({0x23, 0x01, 0, 0, 9, 9, 9, 9, 0, 0, 0, 3,  //
        0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0, 7, 7, 7, 7}));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 0x123u);
    EXPECT_FALSE(frame->extended);
    EXPECT_FALSE(frame->remote);
    EXPECT_EQ(frame->dlc, 3);
    EXPECT_EQ(frame->data[0], 0xA1);
    EXPECT_EQ(frame->data[2], 0xC3);
    // The record holds D4 in this place, but its length is 3, so the byte must come out as 0.
    EXPECT_EQ(frame->data[3], 0) << "bytes beyond the length are not sent";
}

TEST(FrameOfRecord, ExtendedRemoteFrameCarriesNoData) {
    const auto frame = frame_of_record(record_of({0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 1, 1, 8,  //
        1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 0x1FFFFFFFu);
    EXPECT_TRUE(frame->extended);
    EXPECT_TRUE(frame->remote);
    EXPECT_EQ(frame->dlc, 8);
    // The record carries 1 to 8 as data, and none of it may reach a remote frame, although its DLC
    // stays 8.
    for (uint8_t byte : frame->data) EXPECT_EQ(byte, 0);
}

struct RefusedRecord {
    const char* name;
    // Initializers that stop early leave the remaining bytes at zero, so a case needs to spell out
    // only the first twelve.
    std::array<uint8_t, 24> bytes;
    friend void PrintTo(const RefusedRecord& c, std::ostream* os) { *os << c.name; }
};

class FrameOfRecordRefuses : public testing::TestWithParam<RefusedRecord> {};

TEST_P(FrameOfRecordRefuses, ARecordThatIsNoClassicalFrame) {
    EXPECT_FALSE(is_classical_frame(record_of(GetParam().bytes)));
    EXPECT_FALSE(frame_of_record(record_of(GetParam().bytes)).has_value());
}

// Each record breaks one rule and is otherwise valid, so a refusal points to that field. Bytes 00
// 08 form 0x800, one above the largest base identifier, and 0x20000000 is one above the largest
// extended one, which is why that case also sets the extended flag.
INSTANTIATE_TEST_SUITE_P(Records, FrameOfRecordRefuses,
    testing::Values(RefusedRecord{"send_type_1", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 8}},
        RefusedRecord{"remote_flag_2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 8}},
        RefusedRecord{"extern_flag_2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 8}},
        RefusedRecord{"length_9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
        RefusedRecord{"base_id_0x800", {0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}},
        RefusedRecord{"extended_id_0x20000000", {0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 1, 8}}),
    [](const testing::TestParamInfo<RefusedRecord>& info) { return std::string(info.param.name); });

// The largest value of every field is still a classical frame.
TEST(FrameOfRecord, TakesEachFieldAtItsLimit) {
    struct Case {
        const char* name;
        std::array<uint8_t, 24> bytes;
        uint32_t id;
        bool extended;
        uint8_t dlc;
    };
    const Case cases[] = {
        {"largest_base_id", {0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x7FF, false, 0},
        {"largest_extended_id", {0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 1, 1}, 0x1FFFFFFF, true, 1},
        {"eight_bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}, 0, false, 8},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(is_classical_frame(record_of(c.bytes))) << c.name;
        const auto frame = frame_of_record(record_of(c.bytes));
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_EQ(frame->id, c.id) << c.name;
        EXPECT_EQ(frame->extended, c.extended) << c.name;
        EXPECT_EQ(frame->dlc, c.dlc) << c.name;
        // The data starts at byte 12 of the record. With length 0 nothing is compared.
        EXPECT_EQ(std::memcmp(frame->data, c.bytes.data() + 12, c.dlc), 0) << c.name;
    }
}

}  // namespace
}  // namespace can
