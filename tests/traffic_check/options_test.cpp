#include "traffic_check/options.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace traffic_check {
namespace {

TEST(Options, DefaultsAreTheNineMenuRatesTwoSecondsHalfTheBus) {
    const ParsedOptions parsed = parse_options({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.rates_kbit, (std::vector<uint32_t>{10, 20, 50, 100, 125, 250, 500, 800, 1000}));
    EXPECT_EQ(parsed.options.seconds, 2);
    EXPECT_EQ(parsed.options.load, 0.5);
}

TEST(Options, EachOptionIsTaken) {
    const ParsedOptions parsed =
        parse_options({"--rates", "125,1000", "--seconds", "5", "--load", "100", "--json", "r.json", "--junit", "j.xml",
                       "--drain-seconds", "7", "--expect-hardware", "SocketCAN"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.drain_seconds, 7);
    EXPECT_EQ(parsed.options.expect_hardware, "SocketCAN");
    EXPECT_EQ(parsed.options.rates_kbit, (std::vector<uint32_t>{125, 1000}));
    EXPECT_EQ(parsed.options.seconds, 5);
    EXPECT_EQ(parsed.options.load, 1.0);
    EXPECT_EQ(parsed.options.json_path, "r.json");
    EXPECT_EQ(parsed.options.junit_path, "j.xml");
    EXPECT_EQ(parse_options({"--rates", "all"}).options.rates_kbit.size(), 9u);
    EXPECT_TRUE(parse_options({"--help"}).options.help);
}

TEST(Options, AnOptionGivenTwiceCountsAsGivenLast) {
    EXPECT_EQ(parse_options({"--rates", "125", "--rates", "all"}).options.rates_kbit.size(), 9u);
    EXPECT_EQ(parse_options({"--rates", "all", "--rates", "125"}).options.rates_kbit, (std::vector<uint32_t>{125}));
    EXPECT_EQ(parse_options({"--seconds", "9", "--seconds", "3"}).options.seconds, 3);
}

struct Refused {
    std::vector<std::string> args;
    const char* mentions;
    friend void PrintTo(const Refused& c, std::ostream* os) { for (const std::string& a : c.args) *os << a << " "; }
};

class BadCommandLines : public testing::TestWithParam<Refused> {};

TEST_P(BadCommandLines, AreRefusedWithTheReason) {
    const ParsedOptions parsed = parse_options(GetParam().args);
    EXPECT_NE(parsed.error.find(GetParam().mentions), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLines,
    testing::Values(Refused{{"--speed"}, "unknown option"}, Refused{{"--rates"}, "needs a value"},
                    Refused{{"--rates", "0"}, "--rates"}, Refused{{"--rates", "1001"}, "--rates"},
                    Refused{{"--rates", "125,,250"}, "--rates"}, Refused{{"--rates", "125,"}, "--rates"},
                    Refused{{"--seconds", "0"}, "--seconds"}, Refused{{"--seconds", "2.5"}, "--seconds"},
                    Refused{{"--load", "101"}, "--load"}, Refused{{"--load", "-5"}, "--load"},
                    Refused{{"--json", ""}, "file name"}, Refused{{"--rates", "1\x1b[2J"}, "\\x1b"},
                    Refused{{"--drain-seconds", "0"}, "--drain-seconds"}, Refused{{"--expect-hardware"}, "needs a value"}),
    [](const testing::TestParamInfo<Refused>& info) {
        std::string name = std::to_string(info.index);
        for (const std::string& arg : info.param.args) {
            name += "_";
            for (const char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

}  // namespace
}  // namespace traffic_check
