#include "traffic_check/role_verdict.h"

#include "device/error_codes.h"

namespace traffic_check {

namespace {

// The reasons of one channel's role.
void judge_role(const ChannelRun& c, const std::string& name, bool interrupted, Verdict& verdict) {
    const RoleCounts& n = c.counts;
    const auto count = [&](uint64_t value, const std::string& what) {
        if (value > 0) verdict.fail(frames_text(value) + what + " on " + name);
    };
    switch (c.role) {
        case Role::echo_host:
            if (n.sent == 0 && !interrupted) verdict.fail("nothing sent on " + name);
            if (!interrupted) count(n.lost, "not answered");
            count(n.duplicated, "answered twice");
            count(n.reordered, "answered out of order");
            count(n.corrupted, "answered wrong (not the test frame + 1)");
            count(n.foreign, "foreign (neither answers nor other test frames)");
            if (c.expected > 0 && n.sent < c.expected && !interrupted) {
                verdict.fail(
                    "sent " + std::to_string(n.sent) + " of " + std::to_string(c.expected) + " frames on " + name);
            }
            break;
        case Role::echo_device:
            if (n.received == 0) verdict.fail("no test frame came on " + name);
            count(n.corrupted, "broke the protocol (not 8 consecutive bytes)");
            count(n.lost, "missing by the test frames' counter");
            count(n.duplicated, "came twice by the test frames' counter");
            count(n.reordered, "came out of order by the test frames' counter");
            count(c.unanswered, "not answered (transmit queue full)");
            break;
        case Role::sequence_sender:
            if (n.sent == 0 && !interrupted) verdict.fail("nothing sent on " + name);
            if (c.expected > 0 && n.sent < c.expected && !interrupted) {
                verdict.fail(
                    "sent " + std::to_string(n.sent) + " of " + std::to_string(c.expected) + " frames on " + name);
            }
            break;
        case Role::sequence_receiver:
            if (n.received == 0) verdict.fail("nothing received on " + name);
            count(n.lost, "lost");
            count(n.duplicated, "duplicated");
            count(n.reordered, "out of order");
            count(n.corrupted, "of another length than 1");
            break;
    }
    if (c.role == Role::echo_host || c.role == Role::sequence_sender) {
        if (n.sent > 0) add_stall_reason(name, n.sent, c.refused_due, c.queue_full_ns, verdict);
    }
    if (!c.drained && !interrupted) verdict.fail("not drained on " + name);
}

}  // namespace

Verdict judge_roles(const RoleRun& run, const ChannelNames& names) {
    Verdict verdict;
    if (run.interrupted) verdict.fail("interrupted");
    bool started = true;
    for (const ChannelRun& c : run.channels) {
        const std::string& name = names.name[c.channel];
        if (c.init_code != 0) {
            verdict.fail("rate refused: " + pelax::code_text(c.init_code) + " on " + name);
            started = false;
        } else if (c.open_code != 0) {
            verdict.fail(name + " did not start: " + pelax::code_text(c.open_code));
            started = false;
        }
    }
    for (const ChannelRun& c : run.channels) {
        if (c.close_code != 0)
            verdict.fail(names.name[c.channel] + " did not close: " + pelax::code_text(c.close_code));
    }
    if (!started) return verdict;
    for (const ChannelRun& c : run.channels) {
        const std::string& name = names.name[c.channel];
        add_call_failure_reason(c.call_failure, name, verdict);
        judge_role(c, name, run.interrupted, verdict);
        add_error_reasons(c.errors, name, verdict);
    }
    return verdict;
}

}  // namespace traffic_check
