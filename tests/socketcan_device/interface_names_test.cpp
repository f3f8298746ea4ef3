#include "socketcan_device/interface_names.h"

#include <gtest/gtest.h>

#include <string>

namespace socketcan_device {
namespace {

TEST(InterfaceNames, UnsetMeansCan0AndCan1) {
    const InterfaceNames names = parse_interface_names(nullptr);
    EXPECT_EQ(names.channel[0], "can0");
    EXPECT_EQ(names.channel[1], "can1");
    EXPECT_TRUE(names.problem.empty());
}

TEST(InterfaceNames, TwoNamesInChannelOrder) {
    const InterfaceNames names = parse_interface_names("vxcan1,slcan_15chars00");
    EXPECT_EQ(names.channel[0], "vxcan1");
    EXPECT_EQ(names.channel[1], "slcan_15chars00");
    EXPECT_TRUE(names.problem.empty());
}

struct Refused {
    const char* name;
    const char* value;
    friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

class RefusedNames : public testing::TestWithParam<Refused> {};

// A refused setting names no interface at all: the library must not fall
// back to can0/can1 and reconfigure an interface nobody asked for.
TEST_P(RefusedNames, LeaveBothChannelsWithoutInterface) {
    const InterfaceNames names = parse_interface_names(GetParam().value);
    EXPECT_TRUE(names.channel[0].empty());
    EXPECT_TRUE(names.channel[1].empty());
    EXPECT_NE(names.problem.find("PELAX_SOCKETCAN"), std::string::npos) << names.problem;
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedNames,
    testing::Values(Refused{"empty", ""}, Refused{"one_name", "can0"}, Refused{"three_names", "can0,can1,can2"},
        Refused{"second_empty", "can0,"}, Refused{"first_empty", ",can1"}, Refused{"same_twice", "can0,can0"},
        Refused{"slash", "can0,../../etc"}, Refused{"dot_dot", "..,can1"}, Refused{"dot", "can0,."},
        Refused{"space", "can 0,can1"}, Refused{"sixteen_characters", "can0,0123456789abcdef"},
        Refused{"colon", "can0:1,can1"}, Refused{"non_ascii", "can\xc3\xa9,can1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterfaceNames, ProblemShowsControlBytesEscaped) {
    const InterfaceNames names = parse_interface_names("\x1b[2J,can1");
    EXPECT_EQ(names.problem.find('\x1b'), std::string::npos) << names.problem;
    EXPECT_NE(names.problem.find("\\x1b[2J"), std::string::npos) << names.problem;
}

}  // namespace
}  // namespace socketcan_device
