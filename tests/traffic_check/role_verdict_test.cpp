#include "traffic_check/role_verdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace traffic_check {
namespace {

// A healthy self-test in one process: channel 0 sends 500 frames, channel 1
// receives or answers all of them.
LinkTestRate healthy(Role sender, Role receiver) {
    LinkTestRate run;
    run.kbit = 500;
    RoleFindings a;
    a.channel = 0;
    a.role = sender;
    a.counts.sent = 500;
    if (sender == Role::echo_host) a.counts.received = 500;
    a.load = 0.25;
    a.load_asked = 0.25;
    RoleFindings b;
    b.channel = 1;
    b.role = receiver;
    b.counts.received = 500;
    b.expected = 500;
    if (receiver == Role::echo_device) b.counts.sent = 500;
    run.channels = {a, b};
    return run;
}

struct RoleCase {
    const char* name;
    Role sender;
    Role receiver;
    std::function<void(LinkTestRate&)> fault;
    std::vector<std::string> reasons;
    friend void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }
};

class JudgeRoles : public testing::TestWithParam<RoleCase> {};

TEST_P(JudgeRoles, NamesEveryReasonCauseFirst) {
    LinkTestRate run = healthy(GetParam().sender, GetParam().receiver);
    GetParam().fault(run);
    const Verdict v = judge_roles(run);
    EXPECT_EQ(v.pass, GetParam().reasons.empty());
    EXPECT_EQ(v.reasons, GetParam().reasons);
}

constexpr Role kHost = Role::echo_host;
constexpr Role kDut = Role::echo_device;
constexpr Role kSend = Role::sequence_sender;
constexpr Role kReceive = Role::sequence_receiver;

INSTANTIATE_TEST_SUITE_P(Cases, JudgeRoles,
    testing::Values(RoleCase{"healthy_sequence", kSend, kReceive, [](LinkTestRate&) {}, {}},
        RoleCase{"healthy_echo", kHost, kDut, [](LinkTestRate&) {}, {}},
        // The device under test beside its host counts fewer test frames
        // than the host sent: the first ones never came, which its own
        // counter cannot see.
        RoleCase{"device_got_fewer_than_its_host_sent", kHost, kDut,
            [](LinkTestRate& r) {
                r.channels[1].counts.received = 450;
                r.channels[1].counts.sent = 450;
            },
            {"50 of the 500 test frames sent did not come on can1"}},
        RoleCase{"device_got_more_than_its_host_sent", kHost, kDut,
            [](LinkTestRate& r) { r.channels[1].counts.received = 520; },
            {"20 test frames more than the host sent came on can1"}},
        RoleCase{"device_alone_judges_by_its_counter", kHost, kDut,
            [](LinkTestRate& r) {
                r.channels.erase(r.channels.begin());
                r.channels[0].expected = 0;
                r.channels[0].counts.lost = 3;
            },
            {"3 frames missing by the test frames' counter on can1"}},
        RoleCase{"answers_after_the_host_gave_up_are_late", kHost, kDut,
            [](LinkTestRate& r) { r.channels[0].counts.late = 254; },
            {"254 frames answered late (after the host gave them up) on can0"}},
        RoleCase{"receive_counter_passive", kSend, kReceive,
            [](LinkTestRate& r) {
                r.channels[1].errors.highest_rec = 140;
                r.channels[1].errors.worst_state = 2;
                r.channels[1].errors.passive_last_error = 5;
            },
            {"CRC errors: REC 140 on can1"}},
        RoleCase{"bus_off_by_state", kHost, kDut, [](LinkTestRate& r) { r.channels[0].errors.worst_state = 3; },
            {"bus-off reported on can0, its bus-off count unchanged"}},
        RoleCase{"sender_fell_behind", kSend, kReceive,
            [](LinkTestRate& r) {
                r.channels[0].load = 0.08;
                r.channels[0].behind_due = 900;
            },
            {"load 0.08 of the 0.25 asked on can0: the host fell behind"}},
        // Answers so slow that the host's window stayed full: it kept its
        // pace whenever the window let it, yet sent a tenth of what was due.
        RoleCase{"answers_too_slow_for_the_load_asked", kHost, kDut,
            [](LinkTestRate& r) {
                r.channels[0].sending_ns = 4'000'000'000;
                r.channels[0].window_full_ns = 3'600'000'000;
            },
            {"window of unanswered frames full for 3.6 s of 4.0 s on can0: the answers came too slowly for the "
             "load asked"}},
        // A window full nearly all the time leaves the host slivers of time
        // to send in: its pace over them tells nothing, the window says it.
        RoleCase{"window_full_not_the_host_behind", kHost, kDut,
            [](LinkTestRate& r) {
                r.channels[0].sending_ns = 2'000'000'000;
                r.channels[0].window_full_ns = 1'800'000'000;
                r.channels[0].load = 0.2;
                r.channels[0].behind_due = 40;
            },
            {"window of unanswered frames full for 1.8 s of 2.0 s on can0: the answers came too slowly for the "
             "load asked"}},
        // A window full for a short while holds back less than the load allows.
        RoleCase{"window_full_briefly", kHost, kDut,
            [](LinkTestRate& r) {
                r.channels[0].sending_ns = 4'000'000'000;
                r.channels[0].window_full_ns = 300'000'000;
            },
            {}},
        RoleCase{"unacknowledged_host_cause_first", kHost, kDut,
            [](LinkTestRate& r) {
                r.channels[0].counts.received = 0;
                r.channels[0].counts.lost = 500;
                r.channels[0].errors.highest_tec = 128;
                r.channels[0].errors.passive_last_error = 1;
                r.channels[1].counts.received = 0;
                r.channels[1].counts.sent = 0;
            },
            {"no acknowledgement: TEC 128 on can0 (following from it: 500 frames not answered on can0, no test "
             "frame came on can1)"}}),
    [](const testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace traffic_check
