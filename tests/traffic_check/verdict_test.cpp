#include "traffic_check/verdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace traffic_check {
namespace {

// A healthy rate: 200 frames each way, all received, counters at 0.
RateResult healthy() {
    RateResult r;
    r.kbit = 500;
    for (DirectionResult& d : r.direction) {
        d.sent = 200;
        d.counts.received = 200;
    }
    return r;
}

struct VerdictCase {
    const char* name;
    std::function<void(RateResult&)> fault;
    std::vector<std::string> reasons;
    friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
};

class Judge : public testing::TestWithParam<VerdictCase> {};

TEST_P(Judge, NamesEveryReason) {
    RateResult r = healthy();
    GetParam().fault(r);
    const Verdict v = judge(r);
    EXPECT_EQ(v.pass, GetParam().reasons.empty());
    EXPECT_EQ(v.reasons, GetParam().reasons);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Judge,
    testing::Values(
        VerdictCase{"healthy", [](RateResult&) {}, {}},
        VerdictCase{"foreign_frames_do_not_fail", [](RateResult& r) { r.direction[0].counts.foreign = 40; }, {}},
        VerdictCase{"lost", [](RateResult& r) { r.direction[0].counts.lost = 3; }, {"3 frames lost can0\u2192can1"}},
        VerdictCase{"one_duplicated", [](RateResult& r) { r.direction[1].counts.duplicated = 1; },
                    {"1 frame duplicated can1\u2192can0"}},
        VerdictCase{"reordered", [](RateResult& r) { r.direction[1].counts.reordered = 2; },
                    {"2 frames out of order can1\u2192can0"}},
        VerdictCase{"corrupted", [](RateResult& r) { r.direction[0].counts.corrupted = 4; },
                    {"4 frames corrupted can0\u2192can1"}},
        VerdictCase{"not_drained", [](RateResult& r) { r.direction[0].drained = false; }, {"not drained can0\u2192can1"}},
        VerdictCase{"unacknowledged",
                    [](RateResult& r) {
                        r.errors[0].highest_tec = 128;
                        r.errors[0].final_tec = 128;
                    },
                    {"no acknowledgement: TEC 128 on can0", "error counters not back at 0 on can0: TEC 128 REC 0"}},
        VerdictCase{"bus_off",
                    [](RateResult& r) {
                        r.errors[1].bus_offs = 2;
                        r.errors[1].highest_tec = 255;
                    },
                    {"bus-off 2x on can1"}},
        VerdictCase{"rate_refused",
                    [](RateResult& r) {
                        r.init_code[0] = 9;
                        r.init_code[1] = 9;
                        r.direction[0].counts.lost = 200;  // nothing else is judged then
                    },
                    {"rate refused: code 9 on can0", "rate refused: code 9 on can1"}},
        VerdictCase{"start_failed", [](RateResult& r) { r.open_code[1] = 5; }, {"can1 did not start: code 5"}},
        VerdictCase{"nothing_sent", [](RateResult& r) { r.direction[1] = DirectionResult{}; },
                    {"nothing sent can1\u2192can0"}}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace traffic_check
