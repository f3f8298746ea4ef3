/*
 * Checks two small helpers against tables: data_length, which caps a DLC at 8 bytes, and the
 * little-endian pair, which must write and read the same byte order.
 */
#include "can/classical_frame.h"

#include <gtest/gtest.h>

#include "can/little_endian.h"

namespace can {
namespace {

TEST(DataLength, EveryDlcOfTheFieldAndBeyond) {
    const struct {
        uint8_t dlc;
        uint8_t bytes;
    } cases[] = {{0, 0}, {1, 1}, {7, 7}, {8, 8}, {9, 8}, {15, 8}, {16, 8}, {255, 8}};
    for (const auto& c : cases) EXPECT_EQ(data_length(c.dlc), c.bytes) << "DLC " << int(c.dlc);
}

TEST(LittleEndian, LowByteFirstAndBackForEveryWidth) {
    const struct {
        uint32_t value;
        int count;
        uint8_t bytes[4];
        uint32_t read_back;  // what the count bytes hold of the value
    } cases[] = {
        {0x12345678, 4, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {0x12345678, 3, {0x78, 0x56, 0x34, 0xEE}, 0x345678},
        {0xFFFFFFFF, 1, {0xFF, 0xEE, 0xEE, 0xEE}, 0xFF},
        {1, 4, {1, 0, 0, 0}, 1},
        {0x80000000, 4, {0, 0, 0, 0x80}, 0x80000000},
    };
    for (const auto& c : cases) {
        // The 0xEE fill shows that put_little_endian leaves bytes past count alone. With
        // 0x12345678 and count 3 it writes 78 56 34, the fourth byte stays EE, and reading three
        // bytes back gives 0x345678.
        uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        put_little_endian(bytes, c.value, c.count);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << std::hex << c.value << " byte " << i;
        EXPECT_EQ(get_little_endian(bytes, c.count), c.read_back) << std::hex << c.value;
    }
}

}  // namespace
}  // namespace can
