// Reading which device ran from its board information.
#include "device/board_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct IdentityCase {
    const char* name;
    const char* hw_type;
    // Serves as input and as expected result, since the serial must come through unchanged.
    const char* serial;
    const char* type;
    const char* channel0;
    const char* channel1;
    friend void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }
};

class Identity : public testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, NamesTheTypeTheSerialAndTheChannels) {
    const IdentityCase& c = GetParam();
    BoardInfo board;
    // The copies below bring no NUL with them, so the zeroed struct is what ends the shorter
    // texts.
    std::memset(&board, 0, sizeof board);
    // The length is capped at the field size, so a text that fills the field leaves no NUL in it.
    std::memcpy(board.str_hw_Type, c.hw_type, std::min(std::strlen(c.hw_type), sizeof board.str_hw_Type));
    // This copy takes the full length, so a case's serial must fit str_Serial_Num.
    std::memcpy(board.str_Serial_Num, c.serial, std::strlen(c.serial));
    const pelax::BoardIdentity identity = pelax::identity_of(board);
    EXPECT_EQ(identity.hardware_type, c.type);
    EXPECT_EQ(identity.serial, c.serial);
    EXPECT_EQ(identity.channel[0], c.channel0);
    EXPECT_EQ(identity.channel[1], c.channel1);
}

// Two names after the colon become the channels, without the driver in parentheses, and the text
// before the colon becomes the type. Where there is no such pair, as with a comma but no colon or
// a single name after it, the whole text stays the type and the channels are can0 and can1.
INSTANTIATE_TEST_SUITE_P(Boards, Identity,
    testing::Values(IdentityCase{"VirtualDevice", "Virtual CAN bus, 2 channels", "VCAN0000000001",
                        "Virtual CAN bus, 2 channels", "can0", "can1"},
        IdentityCase{
            "SocketCanWithDrivers", "SocketCAN: vxcan0 (vxcan), vxcan1 (vxcan)", "", "SocketCAN", "vxcan0", "vxcan1"},
        IdentityCase{"SocketCanWithoutDrivers", "SocketCAN: can0, sja1000x1", "", "SocketCAN", "can0", "sja1000x1"},
        IdentityCase{"OneNameIsNoChannelList", "Brand X: can-a", "", "Brand X: can-a", "can0", "can1"},
        // A field filled to its last byte has no NUL.
        IdentityCase{"FullFieldWithoutNul", "SocketCAN: abcdefghijklmno (xy), pqrstuvwxyzabcd", "S", "SocketCAN",
            "abcdefghijklmno", "pqrstuvwxyzabcd"}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

}  // namespace
