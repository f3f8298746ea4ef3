/*
 * Checks how a CAN frame becomes bits on the wire: field order, CRC, bit stuffing and total
 * length. Known frames fix exact lengths, and a sweep over identifiers, patterns and data lengths
 * checks properties that hold for any of its frames. In the sweep, unstuffed_bits gives the raw
 * bits, stuff adds the stuff bits, and the local unstuff must lead back to the raw bits. It is
 * written separately from stuff, so the two check each other.
 */
#include "can/frame_bits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace can {
namespace {

std::vector<uint8_t> bits_of_bytes(const std::string& bytes) {
    std::vector<uint8_t> bits;
    for (unsigned char byte : bytes) {
        // Most significant bit first, the order in which CAN sends a byte.
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
    }
    return bits;
}

// The list may hold at most 8 bytes, as the copy has no bound of its own.
CanFrame data_frame(uint32_t id, std::initializer_list<uint8_t> data, bool extended = false) {
    CanFrame frame;
    frame.id = id;
    frame.extended = extended;
    frame.dlc = static_cast<uint8_t>(data.size());
    int i = 0;
    for (uint8_t byte : data) frame.data[i++] = byte;
    return frame;
}

TEST(Crc15, MatchesTheCheckValueOfCrc15Can) {
    EXPECT_EQ(crc15(bits_of_bytes("123456789")), 0x059E);
    EXPECT_EQ(crc15({}), 0);
}

// Lengths worked out by hand from the frame layout, stuffing and the 13-bit tail.
struct LengthCase {
    const char* name;
    CanFrame frame;
    unsigned bits;
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class FrameLength : public testing::TestWithParam<LengthCase> {};

TEST_P(FrameLength, IsTheStuffedLengthWithTail) { EXPECT_EQ(frame_length_bits(GetParam().frame), GetParam().bits); }

// For id0_no_data the 34 bits from start of frame to the end of the CRC are all 0. A stuff bit
// follows every fifth, which makes 6, and 34 + 6 + 13 tail bits = 53.
INSTANTIATE_TEST_SUITE_P(KnownFrames, FrameLength,
    testing::Values(LengthCase{"id0_no_data", data_frame(0, {}), 53},
        LengthCase{"program_frame_counter_1", data_frame(0, {1, 0, 0, 0, 0, 0, 0, 0}), 127},
        LengthCase{"program_frame_counter_2", data_frame(0, {2, 0, 0, 0, 0, 0, 0, 0}), 127},
        LengthCase{"id7ff_all_ones", data_frame(0x7FF, {255, 255, 255, 255, 255, 255, 255, 255}), 126},
        LengthCase{"id123_counting_bytes", data_frame(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), 112},
        LengthCase{"extended_1fffffff_no_data", data_frame(0x1FFFFFFF, {}, true), 74}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Removes the bit after every five equal bits; the stuff bit starts the next run.
std::vector<uint8_t> unstuff(const FrameBits& stuffed) {
    std::vector<uint8_t> bits;
    int run = 0;
    // -1 equals no bit value, so the first bit starts a run of 1.
    int last = -1;
    for (size_t i = 0; i < stuffed.size(); ++i) {
        bits.push_back(stuffed[i]);
        run = stuffed[i] == last ? run + 1 : 1;
        last = stuffed[i];
        if (run == 5 && i + 1 < stuffed.size()) {
            ++i;
            last = stuffed[i];
            // The stuff bit counts towards the next run: after 00000 and its stuff bit 1, four
            // more ones complete a run of five and another stuff bit follows.
            run = 1;
        }
    }
    return bits;
}

// Over identifiers and data patterns of every length: the published bounds hold,
// no six equal bits follow each other, and removing the stuff bits gives the
// frame back.
TEST(Stuffing, KeepsBoundsAndRunLengthAndIsReversible) {
    const uint32_t ids[] = {0x000, 0x7FF, 0x555, 0x2AA, 0x0F0, 0x123};
    const uint8_t patterns[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x3C, 0x01};
    for (uint32_t id : ids) {
        for (uint8_t pattern : patterns) {
            for (uint8_t n = 0; n <= 8; ++n) {
                CanFrame frame;
                frame.id = id;
                frame.dlc = n;
                // Odd patterns count up from byte to byte and even ones repeat. 0xFF wraps to 0x00
                // in the second byte.
                for (uint8_t i = 0; i < n; ++i) frame.data[i] = static_cast<uint8_t>(pattern + i * (pattern & 1));
                const unsigned length = frame_length_bits(frame);
                // Without stuff bits a frame has 34 + 8n bits plus the 13 of the tail. At worst
                // one stuff bit comes after the first five bits and then after every four, at most
                // 8 + 2n, which gives the upper bound.
                EXPECT_GE(length, 47u + 8u * n) << "id " << id << " n " << int(n);
                EXPECT_LE(length, 55u + 10u * n) << "id " << id << " n " << int(n);

                const FrameBits raw = unstuffed_bits(frame);
                const StuffedBits stuffed = stuff(raw);
                EXPECT_EQ(stuffed.level.size(), length - kTailBits);
                ASSERT_EQ(stuffed.position.size(), stuffed.level.size());
                int run = 0;
                int last = -1;
                for (uint8_t bit : stuffed.level) {
                    run = bit == last ? run + 1 : 1;
                    last = bit;
                    ASSERT_LE(run, 5) << "id " << id << " n " << int(n);
                }
                EXPECT_EQ(unstuff(stuffed.level), std::vector<uint8_t>(raw.begin(), raw.end()));
                for (size_t i = 0; i < stuffed.level.size(); ++i) {
                    // A negative position marks a stuff bit, which has no counterpart in raw.
                    if (stuffed.position[i] >= 0) {
                        EXPECT_EQ(stuffed.level[i], raw[stuffed.position[i]]);
                    }
                }
            }
        }
    }
}

TEST(UnstuffedBits, HoldFieldsInWireOrder) {
    // Identifier 0x400 and data 0x80 have only their top bit set, so a field sent in reverse would
    // show a 0 where a 1 is expected.
    const FrameBits bits = unstuffed_bits(data_frame(0x400, {0x80}));
    ASSERT_EQ(bits.size(), 1u + 11 + 3 + 4 + 8 + 15);
    EXPECT_EQ(bits[0], kDominant);   // SOF
    EXPECT_EQ(bits[1], 1);           // identifier MSB
    EXPECT_EQ(bits[12], kDominant);  // RTR: data frame
    EXPECT_EQ(bits[13], kDominant);  // IDE: base format
    EXPECT_EQ(bits[15], 0);          // DLC 0001
    EXPECT_EQ(bits[18], 1);
    EXPECT_EQ(bits[19], 1);  // first data bit
}

TEST(UnstuffedBits, RemoteFrameCarriesNoData) {
    CanFrame remote = data_frame(0x10, {});
    remote.remote = true;
    // The DLC of a remote frame states the length asked for, so 8 adds no data bits here.
    remote.dlc = 8;
    const FrameBits bits = unstuffed_bits(remote);
    EXPECT_EQ(bits.size(), 1u + 11 + 3 + 4 + 15);
    EXPECT_EQ(bits[12], kRecessive);  // RTR
}

TEST(ArbitrationEnd, IsIdeForBaseAndRtrForExtendedFrames) {
    EXPECT_EQ(arbitration_end(data_frame(0, {})), 13);
    // The base identifier fills bits 1 to 11, followed by SRR at 12 and IDE at 13. The 18 further
    // identifier bits take 14 to 31, which puts RTR at 32.
    EXPECT_EQ(arbitration_end(data_frame(0, {}, true)), 32);
}

}  // namespace
}  // namespace can
