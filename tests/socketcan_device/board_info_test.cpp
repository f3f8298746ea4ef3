/*
 * Checks the board record built from two interface names, a driver-label function and a version
 * number. The hardware type text is compared as a whole, then parsed back by pelax::identity_of,
 * so the writer and the reader of that text are held to one format.
 */
#include "socketcan_device/board_info.h"

#include <gtest/gtest.h>

#include <string>

#include "device/board_identity.h"

namespace socketcan_device {
namespace {

// Bounded by the field's size, so a text that fills the field without a terminator is not read
// past its end.
std::string hardware_type(const BoardInfo& info) {
    return std::string(info.str_hw_Type, strnlen(info.str_hw_Type, sizeof info.str_hw_Type));
}

std::string with_driver(const std::string& name) { return name + " (sja1000)"; }

TEST(BoardInfoFor, NamesBothInterfacesWithTheirDriversInTheContractsForm) {
    const BoardInfo info = board_info_for("can0", "can1", with_driver, 0x0601);
    EXPECT_EQ(hardware_type(info), "SocketCAN: can0 (sja1000), can1 (sja1000)");
    EXPECT_EQ(info.dr_Version, 0x0601);
    EXPECT_EQ(info.can_Num, 2);
    const pelax::BoardIdentity identity = pelax::identity_of(info);
    EXPECT_EQ(identity.hardware_type, "SocketCAN");
    EXPECT_EQ(identity.channel[0], "can0");
    EXPECT_EQ(identity.channel[1], "can1");
}

TEST(BoardInfoFor, LeavesTheDriversOutWhereTheyWouldNotFitAndMarksAMissingName) {
    const auto long_driver = [](const std::string& name) { return name + " (a driver with a very long name indeed)"; };
    // With the driver label the text would take 65 characters; without it, 25.
    const BoardInfo info = board_info_for("vxcan0", "", long_driver, 0);
    EXPECT_EQ(hardware_type(info), "SocketCAN: vxcan0, (none)");
    const BoardInfo both = board_info_for("averylongname0", "averylongname1", long_driver, 0);
    EXPECT_EQ(hardware_type(both), "SocketCAN: averylongname0, averylongname1");
    EXPECT_EQ(pelax::identity_of(both).channel[1], "averylongname1");
}

}  // namespace
}  // namespace socketcan_device
