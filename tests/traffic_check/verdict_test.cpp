/*
 * Gives judge() the results of a rate with a known fault in them and compares the verdict word for
 * word. Each table case starts from healthy(), lets a lambda spoil some fields and lists the exact
 * reasons expected, so their wording, their order and the folding of consequences under a cause
 * are all pinned. Direction 0 runs from can0 to can1 and direction 1 back, while error counters,
 * call failures and the init, open and close codes go by channel. Two plain tests at the end cover
 * channel names other than the default ones, and in_flight() for a rate that was stopped early.
 */
#include "traffic_check/verdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace traffic_check {
namespace {

// A healthy rate: 200 frames each way, all received, counters at 0.
RateResult healthy() {
    // Fields not set here keep their defaults, and the case "healthy" relies on those giving no
    // reason. A new field whose default counts as a fault would add its reason to the cases built
    // on this result.
    RateResult r;
    r.kbit = 500;
    for (DirectionResult& d : r.direction) {
        // Cases that leave sent alone keep this 200, which is where totals such as "200 of 700
        // frames due" come from.
        d.sent = 200;
        d.counts.received = 200;
    }
    return r;
}

// One row of the table: fault changes a healthy result in place, and reasons holds what judge()
// must then say, first reason first. An empty list means that the rate must pass.
struct VerdictCase {
    const char* name;
    std::function<void(RateResult&)> fault;
    std::vector<std::string> reasons;
    friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
};

class Judge : public testing::TestWithParam<VerdictCase> {};

// The result is built anew for each case, so no fault carries over into the next. The lists are
// compared whole: a reason too many, a changed word or a swapped order fails the case.
TEST_P(Judge, NamesEveryReason) {
    RateResult r = healthy();
    GetParam().fault(r);
    const Verdict v = judge(r);
    // A pass and an empty list must go together, so a verdict that fails without saying why, or
    // passes with a reason given, is caught here.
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
                // A counter of 128 is where CAN makes a node error passive. Last error 1 turns
                // that into "no acknowledgement", and the final count, still 128, is folded in as
                // a consequence instead of standing as a second reason.
                r.errors[0].highest_tec = 128;
                r.errors[0].final_tec = 128;
                r.errors[0].worst_state = 2;
                r.errors[0].passive_last_error = 1;
            },
            {"no acknowledgement: TEC 128 on can0 (following from it: error counters not back at 0 on can0: TEC "
             "128 REC 0)"}},
        // Without a last error from the device, no cause is claimed: what was seen.
        VerdictCase{"transmit_counter_passive_cause_unknown",
            [](RateResult& r) {
                // final_tec stays 0 here, so unlike the case before there is no counter left
                // standing to fold in.
                r.errors[0].highest_tec = 128;
                r.errors[0].worst_state = 2;
            },
            {"TEC 128 on can0: error passive"}},
        VerdictCase{"receive_counter_passive",
            [](RateResult& r) {
                // Only the counter that went passive is named: REC 140 appears in the text, TEC 0
                // does not.
                r.errors[1].highest_rec = 140;
                r.errors[1].worst_state = 2;
                r.errors[1].passive_last_error = 5;
            },
            {"CRC errors: REC 140 on can1"}},
        VerdictCase{"both_counters_passive",
            [](RateResult& r) {
                // worst_state is left alone: the counters, both above 127, are enough for the
                // verdict, and both are named.
                r.errors[1].highest_tec = 130;
                r.errors[1].highest_rec = 128;
                r.errors[1].passive_last_error = 3;
            },
            {"stuff errors: TEC 130 REC 128 on can1"}},
        VerdictCase{"passive_by_state_alone",
            [](RateResult& r) {
                // Neither counter reaches 128 (TEC 0, REC 12), so the state is the only evidence.
                // The text therefore says "reported" and gives the counters beside it.
                r.errors[0].worst_state = 2;
                r.errors[0].highest_rec = 12;
            },
            {"error passive reported on can0 at TEC 0 REC 12"}},
        VerdictCase{"bus_off_by_state_alone",
            [](RateResult& r) {
                // State 3 is bus-off, yet bus_offs stays 0. The reason must say that the count did
                // not move, and not print "bus-off 0x".
                r.errors[1].worst_state = 3;
                r.errors[1].passive_last_error = 4;
            },
            {"bus-off reported on can1, its bus-off count unchanged: form errors"}},
        VerdictCase{"warning_level_passes",
            [](RateResult& r) {
                // The last values that still pass: 127 is one below error passive, and state 1 is
                // the warning level, which CAN controllers signal from a count of 96.
                r.errors[0].worst_state = 1;
                r.errors[0].highest_tec = 127;
                r.errors[0].highest_rec = 96;
            },
            {}},
        VerdictCase{"count_that_fell",
            [](RateResult& r) {
                // The values are a flag that the count fell, then the counts before and after. The
                // fall on can1 is set first, but can0's bus-off count is expected first: the order
                // comes from judge(), not from the order of the faults.
                r.errors[1].overrun_fall = {true, 5, 0};
                r.errors[0].bus_off_fall = {true, 2, 1};
            },
            {"bus-off count of can0 fell from 2 to 1 (cleared on read, or reset): what it counted is not known",
                "overrun count of can1 fell from 5 to 0 (cleared on read, or reset): what it counted is not known"}},
        VerdictCase{"overrun_explains_the_loss",
            [](RateResult& r) {
                // The overrun is on can1, the receiving end of direction 0, so it accounts for
                // frames lost on the way from can0 to can1.
                r.errors[1].overruns = 3;
                r.direction[0].counts.lost = 3;
            },
            {"3 frames overrun on can1 (following from it: 3 frames lost can0->can1)"}},
        VerdictCase{"host_fell_behind",
            [](RateResult& r) {
                // 0.13 of 0.25 is 52 % of the load asked. The 150 frames behind their due time,
                // with none refused by the queue, put it on the host.
                r.direction[1].load = 0.13;
                r.direction[1].load_asked = 0.25;
                r.direction[1].behind_due = 150;
            },
            {"load 0.13 of the 0.25 asked can1->can0: the host fell behind"}},
        VerdictCase{"load_at_the_least_share_passes",
            [](RateResult& r) {
                // 0.225 of 0.25 is 90 %, and that passes even with 15 frames behind their due
                // time.
                r.direction[0].load = 0.225;
                r.direction[0].load_asked = 0.25;
                r.direction[0].behind_due = 15;
            },
            {}},
        // A queue that refused the frames is the stall's reason, not the host's.
        VerdictCase{"load_short_by_a_full_queue",
            [](RateResult& r) {
                // The frames due are those sent plus those refused: 200 + 500 = 700. The load of
                // 0.01 is far too low as well, but behind_due stays 0 and only the stall is
                // reported.
                r.direction[0].load = 0.01;
                r.direction[0].load_asked = 0.25;
                r.direction[0].refused_due = 500;
                r.direction[0].queue_full_ns = 1'000'000'000;
            },
            {"can0 transmitted 200 of 700 frames due: transmit queue full for 1.0 s"}},
        // The faulty transmitter: its bus-off first, the acknowledgement its
        // partner missed next, what followed folded under the first cause.
        VerdictCase{"cause_first_consequences_folded",
            [](RateResult& r) {
                // Due frames are 200 + 600 = 800. The direction is not drained either, but no
                // reason says so: the full queue is named in its place. The duplicate keeps a
                // reason of its own, last, because it is not treated as a consequence of the
                // causes above it.
                r.direction[1].counts.lost = 150;
                r.direction[1].refused_due = 600;
                r.direction[1].queue_full_ns = 900'000'000;
                r.direction[1].drained = false;
                r.errors[0].highest_tec = 128;
                r.errors[0].final_tec = 120;
                r.errors[0].passive_last_error = 1;
                r.errors[1].bus_offs = 632;
                r.errors[1].highest_tec = 255;
                r.errors[1].passive_last_error = 2;
                r.direction[0].counts.duplicated = 1;
            },
            {"bus-off 632x on can1: bit errors (following from it: 150 frames lost can1->can0, can1 transmitted 200 "
             "of 800 frames due: transmit queue full for 0.9 s)",
                "no acknowledgement: TEC 128 on can0 (following from it: error counters not back at 0 on can0: TEC "
                "120 REC 0)",
                "1 frame duplicated can0->can1"}},
        // Each consequence under the cause on its sender's channel, the
        // others under the first cause.
        VerdictCase{"call_failure_before_error_states",
            [](RateResult& r) {
                // The failed call on can1 comes before the bus-off on can0, although the bus-off
                // is set first. Direction 1 is sent by can1 and direction 0 by can0, which decides
                // where "not drained" and the 5 lost frames go.
                r.errors[0].bus_offs = 1;
                r.call_failure[1] = {"PELAX_Receive", 16};
                r.direction[0].counts.lost = 5;
                r.direction[1].drained = false;
            },
            {"PELAX_Receive on can1 failed: code 16 (system call failed) (following from it: not drained "
             "can1->can0)",
                "bus-off 1x on can0 (following from it: 5 frames lost can0->can1)"}},
        // No cause to fold it into: the consequence stands on its own, last.
        VerdictCase{"consequence_without_cause_stands_last",
            [](RateResult& r) {
                r.direction[0].counts.lost = 2;
                r.direction[1].counts.reordered = 1;
                // Set outright because the case depends on it: an interrupted rate would not
                // report the 2 lost frames at all.
                r.interrupted = false;
            },
            {"1 frame out of order can1->can0", "2 frames lost can0->can1"}},
        VerdictCase{"bus_off",
            [](RateResult& r) {
                // With no last error given, the text ends after the channel. Compare the case
                // above where last error 2 adds "bit errors".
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
                // Sent and received are both 1, so nothing counts as lost, and the verdict rests
                // on 532 refused of 1 + 532 = 533 due.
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
                // The counters are still 0, as in a healthy result, but they could not be read, so
                // each channel gets a reason.
                r.errors[0].read_code = 5;
                r.errors[1].read_code = 5;
            },
            {"error counters of can0 could not be read: code 5 (null pointer)",
                "error counters of can1 could not be read: code 5 (null pointer)"}},
        VerdictCase{"close_failed", [](RateResult& r) { r.close_code[1] = 10; },
            {"can1 did not close: code 10 (already initialised, open or started)"}},
        VerdictCase{"interface_set_down",
            [](RateResult& r) {
                // Code 15 from a call gets a sentence of its own, without the call's name or the
                // code. Other codes take the general form, as with code 16 below.
                r.call_failure[1] = {"PELAX_Transmit", 15};
            },
            {"can1 was set down by another program during the rate"}},
        VerdictCase{"code_of_another_library",
            [](RateResult& r) {
                // A code without a known meaning must still appear as its number, so that it can
                // be looked up elsewhere.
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
                // Four faults, two reasons: the 3 lost frames and the missing drain disappear
                // behind "interrupted", which comes first, and the duplicate is kept.
                r.interrupted = true;
                r.direction[0].counts.lost = 3;
                r.direction[0].drained = false;
                r.direction[1].counts.duplicated = 1;
            },
            {"interrupted", "1 frame duplicated can1->can0"}}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// The names must reach both the channel in a cause and the direction in a consequence. The lost
// frames were sent by vxcan0, which has no cause of its own, so they go under the first cause
// there is, the bus-off on vxcan1.
TEST(Judge, NamesTheChannelsAsTheDeviceDoes) {
    RateResult r = healthy();
    r.direction[0].counts.lost = 2;
    r.errors[1].bus_offs = 1;
    ChannelNames names;
    names.name[0] = "vxcan0";
    names.name[1] = "vxcan1";
    EXPECT_EQ(judge(r, names).reasons,
        (std::vector<std::string>{"bus-off 1x on vxcan1 (following from it: 2 frames lost vxcan0->vxcan1)"}));
}

// The same count of 7 is read in two ways: as a loss when the rate ran to its end, and as frames
// still on their way when it was stopped. Direction 0 misses none and gives 0 even then.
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
