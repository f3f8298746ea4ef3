/*
 * Feeds argument lists to parse_options and compares either the options it returns or the reason
 * it gives for refusing them. Accepted lines are checked for defaults, repeated options, device
 * lists and the pairing of channels with roles. Refused lines form one parameterized table in
 * which each entry names a piece of the expected message. The usage text is then held against a
 * default Options, so that the help and the real defaults stay the same.
 */
#include "traffic_check/options.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <utility>
#include <vector>

namespace traffic_check {
namespace {

// The error is checked first and ends the test, since the other fields say nothing about a refused
// line. The load is kept as a fraction of the bus, not as a percentage.
TEST(Options, DefaultsAreTheNineMenuRatesTwoSecondsHalfTheBus) {
    const ParsedOptions parsed = parse_options({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.rates_kbit, (std::vector<uint32_t>{10, 20, 50, 100, 125, 250, 500, 800, 1000}));
    EXPECT_EQ(parsed.options.seconds, 2);
    EXPECT_EQ(parsed.options.load, 0.5);
}

// The command line gives the load in percent, so "100" becomes 1.0. --from-json is parsed in a
// line of its own below, as it can be combined with --html only.
TEST(Options, EachOptionIsTaken) {
    const ParsedOptions parsed = parse_options({"--rates", "125,1000", "--seconds", "5", "--load", "100", "--json",
        "r.json", "--junit", "j.xml", "--drain-seconds", "7", "--expect-hardware", "SocketCAN", "--html", "p.html"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.drain_seconds, 7);
    EXPECT_EQ(parsed.options.expect_hardware, "SocketCAN");
    EXPECT_EQ(parsed.options.rates_kbit, (std::vector<uint32_t>{125, 1000}));
    EXPECT_EQ(parsed.options.seconds, 5);
    EXPECT_EQ(parsed.options.load, 1.0);
    EXPECT_EQ(parsed.options.json_path, "r.json");
    EXPECT_EQ(parsed.options.junit_path, "j.xml");
    EXPECT_EQ(parsed.options.html_path, "p.html");
    EXPECT_EQ(parsed.options.from_json_path, "");
    EXPECT_EQ(parse_options({"--html", "p.html", "--from-json", "r.json"}).options.from_json_path, "r.json");
    EXPECT_EQ(parse_options({"--rates", "all"}).options.rates_kbit.size(), 9u);
    EXPECT_TRUE(parse_options({"--help"}).options.help);
}

// Without --devices, device 0 alone, as a single device; with it, a station.
TEST(Options, DevicesMakeAStation) {
    // Naming a single device still makes a station, and the devices keep the order they were typed
    // in. With "all" the list stays empty and the flag is set instead. In the last case the later
    // "2" has to clear that flag as well as fill the list.
    const struct {
        std::vector<std::string> args;
        bool station;
        bool all;
        std::vector<int32_t> devices;
        uint32_t expect;
    } cases[] = {
        {{}, false, false, {0}, 0},
        {{"--devices", "0"}, true, false, {0}, 0},
        {{"--devices", "3,0,1"}, true, false, {3, 0, 1}, 0},
        {{"--devices", "all", "--expect-devices", "8"}, true, true, {}, 8},
        {{"--devices", "0,1", "--expect-devices", "2"}, true, false, {0, 1}, 2},
        {{"--devices", "all", "--devices", "2"}, true, false, {2}, 0},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse_options(c.args);
        ASSERT_EQ(parsed.error, "") << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.options.station, c.station) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.options.all_devices, c.all) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.options.devices, c.devices) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.options.expect_devices, c.expect) << testing::PrintToString(c.args);
    }
}

// A repeated option replaces the earlier value and does not add to it: 125 followed by all gives 9
// rates, not 10, and all followed by 125 gives one.
TEST(Options, AnOptionGivenTwiceCountsAsGivenLast) {
    EXPECT_EQ(parse_options({"--rates", "125", "--rates", "all"}).options.rates_kbit.size(), 9u);
    EXPECT_EQ(parse_options({"--rates", "all", "--rates", "125"}).options.rates_kbit, (std::vector<uint32_t>{125}));
    EXPECT_EQ(parse_options({"--seconds", "9", "--seconds", "3"}).options.seconds, 3);
}

// Roles belong to channels by position: channels "1,0" with "host,dut" make channel 1 the host and
// channel 0 the device under test. A single role is used for every chosen channel, and both
// channels are chosen when none are named. The order of the two options does not matter. Without a
// link test the list of roles stays empty.
TEST(Options, ALinkTestGivesEachChosenChannelItsRole) {
    const struct {
        std::vector<std::string> args;
        std::vector<int> channels;
        std::vector<Role> roles;
    } cases[] = {
        {{}, {0, 1}, {}},
        {{"--canfdtest", "host"}, {0, 1}, {Role::echo_host, Role::echo_host}},
        {{"--canfdtest", "host", "--channels", "0"}, {0}, {Role::echo_host}},
        {{"--canfdtest", "dut", "--channels", "1"}, {1}, {Role::echo_device}},
        {{"--canfdtest", "host,dut"}, {0, 1}, {Role::echo_host, Role::echo_device}},
        {{"--channels", "1,0", "--canfdtest", "host,dut"}, {1, 0}, {Role::echo_host, Role::echo_device}},
        {{"--cansequence", "send,receive"}, {0, 1}, {Role::sequence_sender, Role::sequence_receiver}},
        {{"--cansequence", "receive", "--channels", "1"}, {1}, {Role::sequence_receiver}},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse_options(c.args);
        ASSERT_EQ(parsed.error, "") << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.options.channels, c.channels) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.options.roles, c.roles) << testing::PrintToString(c.args);
    }
    // The identifier is read as hexadecimal after 0x and as decimal otherwise. This one is above
    // 0x7FF, the largest standard CAN identifier, so it needs --extended.
    const Options o =
        parse_options({"--cansequence", "send", "--id", "0x1ABCDEF", "--extended", "--count", "1000"}).options;
    EXPECT_EQ(o.sequence_id, 0x1ABCDEFu);
    EXPECT_TRUE(o.extended);
    EXPECT_EQ(o.count, 1000u);
    EXPECT_EQ(parse_options({"--cansequence", "send", "--id", "291"}).options.sequence_id, 291u);
    EXPECT_EQ(parse_options({"--canfdtest", "host", "--in-flight", "7"}).options.in_flight, 7u);
    EXPECT_EQ(parse_options({"--canfdtest", "host"}).options.in_flight, 50u);
    EXPECT_EQ(parse_options({"--cansequence", "send"}).options.sequence_id, 2u);
}

// One command line that must be refused, with a piece of the message it must produce. Checking
// only a piece lets the wording around it change.
struct Refused {
    std::vector<std::string> args;
    const char* mentions;
    // GoogleTest finds this by its name and argument type and uses it to show the parameter, so a
    // failure prints the command line.
    friend void PrintTo(const Refused& c, std::ostream* os) {
        for (const std::string& a : c.args) *os << a << " ";
    }
};

class BadCommandLines : public testing::TestWithParam<Refused> {};

TEST_P(BadCommandLines, AreRefusedWithTheReason) {
    const ParsedOptions parsed = parse_options(GetParam().args);
    // A line that is accepted by mistake fails here too, because its error does not contain the
    // expected text.
    EXPECT_NE(parsed.error.find(GetParam().mentions), std::string::npos) << parsed.error;
}

// Many entries sit just outside a limit: 128 frames in flight, a rate of 1001, a load of 101.
// 0x800 is one more than 11 bits can hold and 0x20000000 one more than 29 bits. Others are valid
// alone but not together, such as three expected devices when two are named. The rate with an
// escape character checks that the message shows it as the readable text \x1b, so that it cannot
// act on the terminal.
INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLines,
    testing::Values(Refused{{"--canfdtest", "echo"}, "neither host nor dut"},
        Refused{{"--canfdtest", "host,dut,host"}, "--canfdtest"}, Refused{{"--canfdtest", "host,"}, "--canfdtest"},
        Refused{{"--cansequence", "host"}, "neither send nor receive"},
        Refused{{"--canfdtest", "host", "--cansequence", "send"}, "not both"},
        Refused{{"--channels", "0"}, "give --canfdtest or --cansequence"},
        Refused{{"--count", "5"}, "give --canfdtest or --cansequence"},
        Refused{{"--canfdtest", "host", "--channels", "2"}, "--channels"},
        Refused{{"--canfdtest", "host", "--channels", "0,0"}, "--channels"},
        Refused{{"--canfdtest", "host,dut", "--channels", "0"}, "one per channel"},
        Refused{{"--canfdtest", "dut", "--in-flight", "5"}, "--in-flight is for --canfdtest host"},
        Refused{{"--canfdtest", "host", "--in-flight", "128"}, "--in-flight"},
        Refused{{"--canfdtest", "host", "--id", "5"}, "--id is for --cansequence"},
        Refused{{"--canfdtest", "dut", "--count", "5"}, "--count is for host"},
        Refused{{"--cansequence", "send", "--id", "0x800"}, "give --extended"},
        Refused{{"--cansequence", "send", "--id", "0x20000000", "--extended"}, "--id"},
        Refused{{"--cansequence", "send", "--id", "12z"}, "--id"},
        Refused{{"--cansequence", "send", "--count", "0"}, "--count"}, Refused{{"--speed"}, "unknown option"},
        Refused{{"--rates"}, "needs a value"}, Refused{{"--rates", "0"}, "--rates"},
        Refused{{"--rates", "1001"}, "--rates"}, Refused{{"--rates", "125,,250"}, "--rates"},
        Refused{{"--rates", "125,"}, "--rates"}, Refused{{"--seconds", "0"}, "--seconds"},
        Refused{{"--seconds", "2.5"}, "--seconds"}, Refused{{"--load", "101"}, "--load"},
        Refused{{"--load", "-5"}, "--load"}, Refused{{"--json", ""}, "file name"},
        Refused{{"--rates", "1\x1b[2J"}, "\\x1b"}, Refused{{"--drain-seconds", "0"}, "--drain-seconds"},
        Refused{{"--expect-hardware"}, "needs a value"}, Refused{{"--devices", "0,0"}, "each once"},
        Refused{{"--devices", "64"}, "--devices"}, Refused{{"--devices", "-1"}, "--devices"},
        Refused{{"--devices", "1,"}, "--devices"}, Refused{{"--devices", "x"}, "--devices"},
        Refused{{"--expect-devices", "2"}, "give --devices"},
        Refused{{"--devices", "all", "--expect-devices", "0"}, "--expect-devices"},
        Refused{{"--devices", "0,1", "--expect-devices", "3"}, "more devices than --devices names"},
        Refused{{"--html", ""}, "file name"}, Refused{{"--from-json", "r.json"}, "needs --html"},
        Refused{{"--html", "p.html", "--from-json", "r.json", "--json", "s.json"}, "takes only --html, not --json"},
        Refused{{"--rates", "500", "--html", "p.html", "--from-json", "r.json"}, "not --rates"}),
    [](const testing::TestParamInfo<Refused>& info) {
        // GoogleTest wants unique test names made of letters, digits and underscores. The leading
        // index keeps names apart even when two lines differ only in characters that are replaced.
        // The first entry becomes 0___canfdtest_echo.
        std::string name = std::to_string(info.index);
        for (const std::string& arg : info.param.args) {
            name += "_";
            // The cast is needed because isalnum has undefined behaviour for negative values,
            // which a plain char can hold.
            for (const char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The usage text names the defaults the options take: the menu's rates, a
// host's frames in flight, the sequence test's identifier.
TEST(Usage, NamesTheDefaultsTheOptionsTake) {
    const std::string text = usage();
    // Made without the parser, so these are the defaults of the type itself. Each pair below joins
    // a piece of the help with a check of the same default, and a change to only one of them fails
    // the test. For the rates only the count is compared.
    const Options defaults;
    for (const auto& [line, value] :
        {std::pair{"all: 10,20,50,100,125,250,500,800,1000 (default)", defaults.rates_kbit.size() == 9},
            std::pair{"1 to 127 (default 50)", defaults.in_flight == 50},
            std::pair{"identifier (default 2), as an extended one", defaults.sequence_id == 2}}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_TRUE(value) << line;
    }
    // Searching backwards from position 0 can match only at the very start, so this checks what
    // the text begins with.
    EXPECT_EQ(text.rfind("usage: traffic_check [--rates all|LIST]", 0), 0u);
    // The final newline keeps whatever the terminal prints next on a line of its own.
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace traffic_check
