/*
 * Checks how the PELAX_SOCKETCAN setting becomes a list of interface pairs, one pair for each
 * device. parse_interface_names takes the text whole or refuses it whole: a taken value gives its
 * pairs in the order written, a refused one gives no devices and a problem text. A null value
 * means the setting is absent, and the numbered default is used. default_pairs extends that
 * default by asking a callback which interfaces exist, so the tests can invent the set of
 * interfaces.
 */
#include "socketcan_device/interface_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace socketcan_device {
namespace {

// The pairs as "IF0,IF1;IF2,IF3", to compare a whole list at once.
std::string written(const std::vector<InterfacePair>& pairs) {
    std::string text;
    for (const InterfacePair& pair : pairs) {
        // The separator goes before each pair but the first, so an empty list gives an empty text
        // and nothing trails the last pair.
        if (!text.empty()) text += ';';
        text += pair.channel[0] + "," + pair.channel[1];
    }
    return text;
}

struct Taken {
    const char* name;
    const char* value;
    const char* pairs;  // as written() gives them
    friend void PrintTo(const Taken& c, std::ostream* os) { *os << c.name; }
};

class TakenNames : public testing::TestWithParam<Taken> {};

TEST_P(TakenNames, GiveEachDeviceItsPairInOrder) {
    const InterfaceNames names = parse_interface_names(GetParam().value);
    EXPECT_TRUE(names.problem.empty()) << names.problem;
    // named tells a list the user wrote from the default one, which can hold the same names.
    EXPECT_TRUE(names.named);
    EXPECT_EQ(written(names.devices), GetParam().pairs);
}

// These values sit on the limits. slcan_15chars00 has 15 characters, the most that Linux's 16-byte
// name field holds beside its terminator, and a0 to a31 make 32 pairs. Order is kept, not sorted:
// with vxcan2,vxcan3 written first, that pair belongs to device 0.
INSTANTIATE_TEST_SUITE_P(Values, TakenNames,
    testing::Values(Taken{"one_pair", "vxcan1,slcan_15chars00", "vxcan1,slcan_15chars00"},
        Taken{"two_pairs", "can0,can1;can2,can3", "can0,can1;can2,can3"},
        Taken{"pairs_in_any_order", "vxcan2,vxcan3;vxcan0,vxcan1", "vxcan2,vxcan3;vxcan0,vxcan1"},
        Taken{"thirty_two_pairs",
            "a0,b0;a1,b1;a2,b2;a3,b3;a4,b4;a5,b5;a6,b6;a7,b7;a8,b8;a9,b9;a10,b10;a11,b11;a12,b12;a13,b13;a14,b14;"
            "a15,b15;a16,b16;a17,b17;a18,b18;a19,b19;a20,b20;a21,b21;a22,b22;a23,b23;a24,b24;a25,b25;a26,b26;"
            "a27,b27;a28,b28;a29,b29;a30,b30;a31,b31",
            "a0,b0;a1,b1;a2,b2;a3,b3;a4,b4;a5,b5;a6,b6;a7,b7;a8,b8;a9,b9;a10,b10;a11,b11;a12,b12;a13,b13;a14,b14;"
            "a15,b15;a16,b16;a17,b17;a18,b18;a19,b19;a20,b20;a21,b21;a22,b22;a23,b23;a24,b24;a25,b25;a26,b26;"
            "a27,b27;a28,b28;a29,b29;a30,b30;a31,b31"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    const char* value;
    friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

class RefusedNames : public testing::TestWithParam<Refused> {};

// A refused setting names no interface at all: the library must not fall
// back to can0/can1 and reconfigure an interface nobody asked for.
TEST_P(RefusedNames, LeaveEveryDeviceWithoutInterfaces) {
    const InterfaceNames names = parse_interface_names(GetParam().value);
    EXPECT_TRUE(names.devices.empty()) << written(names.devices);
    // The text must name the variable, so that whoever reads it knows which setting to correct.
    EXPECT_NE(names.problem.find("PELAX_SOCKETCAN"), std::string::npos) << names.problem;
}

// One bad part refuses the whole value: in can0,can1;can2,../x the first pair is good but is not
// kept. The limits are passed by one: 0123456789abcdef has 16 characters, and a32,b32 is the
// thirty-third pair.
INSTANTIATE_TEST_SUITE_P(Values, RefusedNames,
    testing::Values(Refused{"empty", ""}, Refused{"one_name", "can0"}, Refused{"three_names", "can0,can1,can2"},
        Refused{"second_empty", "can0,"}, Refused{"first_empty", ",can1"}, Refused{"same_twice", "can0,can0"},
        Refused{"slash", "can0,../../etc"}, Refused{"dot_dot", "..,can1"}, Refused{"dot", "can0,."},
        Refused{"space", "can 0,can1"}, Refused{"sixteen_characters", "can0,0123456789abcdef"},
        Refused{"colon", "can0:1,can1"}, Refused{"non_ascii", "can\xc3\xa9,can1"}, Refused{"empty_pair", "can0,can1;"},
        Refused{"empty_first_pair", ";can2,can3"}, Refused{"one_name_in_a_pair", "can0,can1;can2"},
        Refused{"three_names_in_a_pair", "can0,can1;can2,can3,can4"},
        Refused{"name_for_two_devices", "can0,can1;can1,can2"}, Refused{"same_pair_twice", "can0,can1;can0,can1"},
        Refused{"bad_name_in_second_pair", "can0,can1;can2,../x"}, Refused{"semicolon_only", ";"},
        Refused{"thirty_three_pairs",
            "a0,b0;a1,b1;a2,b2;a3,b3;a4,b4;a5,b5;a6,b6;a7,b7;a8,b8;a9,b9;a10,b10;a11,b11;a12,b12;a13,b13;a14,b14;"
            "a15,b15;a16,b16;a17,b17;a18,b18;a19,b19;a20,b20;a21,b21;a22,b22;a23,b23;a24,b24;a25,b25;a26,b26;"
            "a27,b27;a28,b28;a29,b29;a30,b30;a31,b31;a32,b32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterfaceNames, ProblemsSayWhatIsWrong) {
    EXPECT_EQ(parse_interface_names("can0,can0").problem, "PELAX_SOCKETCAN: both channels name 'can0'");
    // An interface may serve one channel of one device only. Here can1 is the second channel of
    // both pairs, which is told apart from one pair naming the same interface twice.
    EXPECT_EQ(parse_interface_names("can0,can1;can2,can1").problem, "PELAX_SOCKETCAN: 'can1' is named for two devices");
    EXPECT_EQ(parse_interface_names("can0,can1;can2").problem,
        "PELAX_SOCKETCAN='can0,can1;can2' is not pairs of interface names like can0,can1 or can0,can1;can2,can3");
}

TEST(InterfaceNames, ProblemShowsControlBytesEscaped) {
    // The escape byte would act on a terminal that shows the problem. The text must hold the four
    // characters \x1b in its place, while the printable [2J stays as it is.
    const InterfaceNames names = parse_interface_names("\x1b[2J,can1");
    EXPECT_EQ(names.problem.find('\x1b'), std::string::npos) << names.problem;
    EXPECT_NE(names.problem.find("\\x1b[2J"), std::string::npos) << names.problem;
}

// Unset: can0 and can1, and each further numbered pair while both of its
// interfaces exist.
TEST(InterfaceNames, UnsetMeansTheNumberedPairsThatExist) {
    const InterfaceNames names = parse_interface_names(nullptr);
    EXPECT_FALSE(names.named);
    EXPECT_TRUE(names.problem.empty());
    // Parsing gives the first pair alone; the further pairs come from default_pairs, which has the
    // means to ask what exists.
    EXPECT_EQ(written(names.devices), "can0,can1");
    struct Case {
        std::set<std::string> existing;
        const char* pairs;
    };
    // With can2, can3 and can4, the second pair is complete and is added, then can5 is missing and
    // the search ends. With can6 and can7 but no can4, the search has ended before it reaches
    // them.
    for (const Case& c : {Case{{}, "can0,can1"}, Case{{"can0", "can1"}, "can0,can1"},
             Case{{"can0", "can1", "can2", "can3"}, "can0,can1;can2,can3"},
             Case{{"can2", "can3"}, "can0,can1;can2,can3"},  // device 0 is offered whether its pair exists or not
             Case{{"can2", "can3", "can4"}, "can0,can1;can2,can3"},
             Case{{"can2", "can3", "can6", "can7"}, "can0,can1;can2,can3"},  // up to the first pair missing
             Case{{"can3"}, "can0,can1"}}) {
        const auto exists = [&c](const std::string& name) { return c.existing.count(name) != 0; };
        EXPECT_EQ(written(default_pairs(exists)), c.pairs);
    }
    // With a callback that says yes to every name, only the device limit can end the search.
    const auto every_name = [](const std::string&) { return true; };
    EXPECT_EQ(default_pairs(every_name).size(), static_cast<size_t>(kMaxSocketCanDevices));
}

}  // namespace
}  // namespace socketcan_device
