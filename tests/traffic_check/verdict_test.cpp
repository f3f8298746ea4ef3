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

INSTANTIATE_TEST_SUITE_P(Cases, Judge,
    testing::Values(VerdictCase{"healthy", [](RateResult&) {}, {}},
        VerdictCase{"foreign_frames_do_not_fail", [](RateResult& r) { r.direction[0].counts.foreign = 40; }, {}},
        VerdictCase{"lost", [](RateResult& r) { r.direction[0].counts.lost = 3; }, {"3 frames lost can0->can1"}},
        VerdictCase{"one_duplicated", [](RateResult& r) { r.direction[1].counts.duplicated = 1; },
            {"1 frame duplicated can1->can0"}},
        VerdictCase{"reordered", [](RateResult& r) { r.direction[1].counts.reordered = 2; },
            {"2 frames out of order can1->can0"}},
        VerdictCase{"corrupted", [](RateResult& r) { r.direction[0].counts.corrupted = 4; },
            {"4 frames failed the check (corrupted, or another sender on 0x120) can0->can1"}},
        VerdictCase{"not_drained", [](RateResult& r) { r.direction[0].drained = false; }, {"not drained can0->can1"}},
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
            {"rate refused: code 9 (bit rate or sample point not possible) on can0",
                "rate refused: code 9 (bit rate or sample point not possible) on can1"}},
        VerdictCase{
            "start_failed", [](RateResult& r) { r.open_code[1] = 5; }, {"can1 did not start: code 5 (null pointer)"}},
        VerdictCase{
            "nothing_sent", [](RateResult& r) { r.direction[1] = DirectionResult{}; }, {"nothing sent can1->can0"}},
        // A transmitter that takes one frame and then no more sent something,
        // and still fails: it sent a fraction of what was due.
        VerdictCase{"stalled_transmitter",
            [](RateResult& r) {
                r.direction[0].sent = 1;
                r.direction[0].counts.received = 1;
                r.direction[0].refused_due = 532;
                r.direction[0].queue_full_ns = 2'000'000'000;
            },
            {"can0 transmitted 1 of 533 frames due: transmit queue full for 2.0 s"}},
        VerdictCase{"brief_full_queue_is_no_stall",
            [](RateResult& r) {
                r.direction[1].refused_due = 10;  // 10 of 210: under the limit
                r.direction[1].queue_full_ns = 40'000'000;
            },
            {}},
        VerdictCase{"error_counters_unreadable",
            [](RateResult& r) {
                r.errors[0].read_code = 5;
                r.errors[1].read_code = 5;
            },
            {"error counters of can0 could not be read: code 5 (null pointer)",
                "error counters of can1 could not be read: code 5 (null pointer)"}},
        VerdictCase{"close_failed", [](RateResult& r) { r.close_code[1] = 10; },
            {"can1 did not close: code 10 (already initialised, open or started)"}},
        VerdictCase{"interface_went_down",
            [](RateResult& r) {
                r.call_failure[1] = {"PELAX_Transmit", 15};
            },
            {"can1 went down"}},
        VerdictCase{"code_of_another_library",
            [](RateResult& r) {
                r.call_failure[0] = {"PELAX_Transmit", 4711};
            },
            {"PELAX_Transmit on can0 failed: code 4711 (not a code of the device contract)"}},
        VerdictCase{"other_call_failure",
            [](RateResult& r) {
                r.call_failure[0] = {"PELAX_Receive", 16};
            },
            {"PELAX_Receive on can0 failed: code 16 (system call failed)"}},
        // Stopped early, frames on their way are no loss and the drain no
        // failure; one reason says it, what did go wrong stays.
        VerdictCase{"interrupted",
            [](RateResult& r) {
                r.interrupted = true;
                r.direction[0].counts.lost = 3;
                r.direction[0].drained = false;
                r.direction[1].counts.duplicated = 1;
            },
            {"interrupted", "1 frame duplicated can1->can0"}}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(Judge, NamesTheChannelsAsTheDeviceDoes) {
    RateResult r = healthy();
    r.direction[0].counts.lost = 2;
    r.errors[1].bus_offs = 1;
    ChannelNames names;
    names.name[0] = "vxcan0";
    names.name[1] = "vxcan1";
    EXPECT_EQ(
        judge(r, names).reasons, (std::vector<std::string>{"2 frames lost vxcan0->vxcan1", "bus-off 1x on vxcan1"}));
}

TEST(Judge, FramesMissingFromAnInterruptedRateAreInFlight) {
    RateResult r = healthy();
    r.direction[1].counts.lost = 7;
    EXPECT_EQ(in_flight(r, 1), 0u);
    r.interrupted = true;
    EXPECT_EQ(in_flight(r, 1), 7u);
    EXPECT_EQ(in_flight(r, 0), 0u);
}

}  // namespace
}  // namespace traffic_check
