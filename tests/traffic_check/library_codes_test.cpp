// Which bring-up refusals end the check before its first rate, named with
// the channel, the call and the code's meaning; and the codes a rate met,
// for the footnote and the report.
#include "traffic_check/library_codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "device/error_codes.h"

namespace traffic_check {
namespace {

using namespace pelax;

struct RefusalCase {
    const char* name;
    std::function<void(RateResult&)> bring_up;
    std::string refusal;  // empty: the rate is judged as any
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class SetUpRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SetUpRefusal, OfTheTwoChannelCheck) {
    RateResult r;
    GetParam().bring_up(r);
    ChannelNames names;
    names.name[0] = "vcan7";
    names.name[1] = "vxcan1";
    EXPECT_EQ(set_up_refusal(r, names), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetUpRefusal,
    testing::Values(RefusalCase{"both_started", [](RateResult&) {}, ""},
        RefusalCase{"no_such_interface", [](RateResult& r) { r.init_code[0] = kErrorNoSuchInterface; },
            "vcan7: PELAX_InitCAN refused: code 12 (no such network interface)"},
        RefusalCase{"refused_at_the_start", [](RateResult& r) { r.open_code[1] = kErrorNoSuchInterface; },
            "vxcan1: PELAX_OpenCAN refused: code 12 (no such network interface)"},
        RefusalCase{"a_setting_on_both",
            [](RateResult& r) {
                r.init_code[0] = kErrorBadSetting;
                r.init_code[1] = kErrorBadSetting;
            },
            "vcan7: PELAX_InitCAN refused: code 17 (library setting refused); "
            "vxcan1: PELAX_InitCAN refused: code 17 (library setting refused)"},
        RefusalCase{"no_can_sockets", [](RateResult& r) { r.open_code[0] = kErrorNoCanSupport; },
            "vcan7: PELAX_OpenCAN refused: code 13 (no CAN sockets in the kernel)"},
        // Another rate may be met, a link found up at the rate needs no
        // right: these fail the rate, they do not end the check.
        RefusalCase{"bit_rate_not_met", [](RateResult& r) { r.init_code[1] = kErrorBitTiming; }, ""},
        RefusalCase{"no_permission", [](RateResult& r) { r.init_code[0] = kErrorPermission; }, ""},
        RefusalCase{"code_of_another_library", [](RateResult& r) { r.open_code[0] = 4711; }, ""},
        // Only the bring-up counts: a channel that goes away during the rate
        // fails that rate.
        RefusalCase{"gone_during_the_rate",
            [](RateResult& r) {
                r.call_failure[0] = {"PELAX_Transmit", kErrorNoSuchInterface};
                r.close_code[0] = kErrorNoSuchInterface;
            },
            ""},
        // The failed init is the refusal; the start was never tried.
        RefusalCase{"init_refused_first",
            [](RateResult& r) {
                r.init_code[1] = kErrorBitTiming;
                r.open_code[1] = kErrorNoSuchInterface;
            },
            ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(SetUpRefusal, OfALinkTestNamesTheChannelOfEachRole) {
    LinkTestRate run;
    RoleFindings host;
    host.channel = 1;
    host.init_code = kErrorNoSuchInterface;
    run.channels.push_back(host);
    ChannelNames names;
    names.name[1] = "vcan7";
    EXPECT_EQ(set_up_refusal(run, names), "vcan7: PELAX_InitCAN refused: code 12 (no such network interface)");
    run.channels[0].init_code = kErrorPermission;
    EXPECT_EQ(set_up_refusal(run, names), "");
}

TEST(CodesMet, EachNonzeroCodeOfEveryCallOnce) {
    RateResult r;
    EXPECT_TRUE(codes_met(r).empty());
    r.init_code[1] = 9;
    r.close_code[0] = 9;
    r.call_failure[0] = {"PELAX_Receive", 16};
    r.errors[1].read_code = 5;
    r.open_code[0] = 4711;
    EXPECT_EQ(codes_met(r), (std::set<int32_t>{5, 9, 16, 4711}));

    LinkTestRate run;
    RoleFindings device;
    device.close_code = 10;
    device.errors.read_code = 15;
    run.channels.push_back(device);
    run.channels.push_back(RoleFindings{});
    EXPECT_EQ(codes_met(run), (std::set<int32_t>{10, 15}));
}

}  // namespace
}  // namespace traffic_check
