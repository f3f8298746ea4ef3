#include "traffic_check/role_verdict.h"

#include <algorithm>
#include <cstdio>

#include "device/error_codes.h"

namespace traffic_check {

namespace {

// A host keeps its pace whenever its window lets it; answers that come so
// slowly that the window stays full hold it below the load asked over the
// time it could send: the link did not carry what was asked. True when
// that is so; its pace in the moments the window let it send then tells
// nothing.
bool add_window_reason(const ChannelRun& c, const std::string& name, Verdict& verdict) {
    if (c.load_asked <= 0 || c.sending_ns == 0 || c.window_full_ns == 0) return false;
    const uint64_t free = c.sending_ns - std::min(c.sending_ns, c.window_full_ns);
    if (c.load * double(free) >= kLeastLoadShare * c.load_asked * double(c.sending_ns)) return false;
    char text[160];
    std::snprintf(text, sizeof text, "window of unanswered frames full for %.1f s of %.1f s on %s",
        double(c.window_full_ns) / 1e9, double(c.sending_ns) / 1e9, name.c_str());
    verdict.fail(
        Cause::consequence, std::string(text) + ": the answers came too slowly for the load asked", false, name);
    return true;
}

// The reasons of one channel's role.
void judge_role(const ChannelRun& c, const std::string& name, bool interrupted, Verdict& verdict) {
    const RoleCounts& n = c.counts;
    bool window_held = false;  // a host's window held it below the load asked
    const auto count = [&](uint64_t value, const std::string& what, Cause cause = Cause::finding) {
        if (value > 0) verdict.fail(cause, frames_text(value) + what + " on " + name, false, name);
    };
    switch (c.role) {
        case Role::echo_host:
            if (n.sent == 0 && !interrupted) verdict.fail(Cause::consequence, "nothing sent on " + name, false, name);
            if (!interrupted) count(n.lost, "not answered", Cause::consequence);
            count(n.late, "answered late (after the host gave them up)");
            count(n.duplicated, "answered twice");
            count(n.reordered, "answered out of order");
            count(n.corrupted, "answered wrong (not the test frame + 1)");
            count(n.foreign, "foreign (neither answers nor other test frames)");
            if (c.expected > 0 && n.sent < c.expected && !interrupted) {
                verdict.fail(Cause::consequence,
                    "sent " + std::to_string(n.sent) + " of " + std::to_string(c.expected) + " frames on " + name,
                    false, name);
            }
            window_held = !interrupted && add_window_reason(c, name, verdict);
            break;
        case Role::echo_device:
            if (n.received == 0) verdict.fail(Cause::consequence, "no test frame came on " + name, false, name);
            count(n.corrupted, "broke the protocol (not 8 consecutive bytes)");
            if (c.expected > 0) {
                // Its host in this process: the test frames it sent are the ones due here.
                if (n.received < c.expected && n.received > 0) {
                    verdict.fail(Cause::consequence,
                        std::to_string(c.expected - n.received) + " of the " + std::to_string(c.expected) +
                            " test frames sent did not come on " + name,
                        false, name);
                }
                if (n.received > c.expected) {
                    verdict.fail(std::to_string(n.received - c.expected) +
                                 " test frames more than the host sent came on " + name);
                }
            } else {
                count(n.lost, "missing by the test frames' counter", Cause::consequence);
            }
            count(n.duplicated, "came twice by the test frames' counter");
            count(n.reordered, "came out of order by the test frames' counter");
            count(c.unanswered, "not answered (transmit queue full)", Cause::consequence);
            break;
        case Role::sequence_sender:
            if (n.sent == 0 && !interrupted) verdict.fail(Cause::consequence, "nothing sent on " + name, false, name);
            if (c.expected > 0 && n.sent < c.expected && !interrupted) {
                verdict.fail(Cause::consequence,
                    "sent " + std::to_string(n.sent) + " of " + std::to_string(c.expected) + " frames on " + name,
                    false, name);
            }
            break;
        case Role::sequence_receiver:
            if (n.received == 0) verdict.fail(Cause::consequence, "nothing received on " + name, false, name);
            count(n.lost, "lost", Cause::consequence);
            count(n.duplicated, "duplicated");
            count(n.reordered, "out of order");
            count(n.corrupted, "of another length than 1");
            break;
    }
    if (c.role == Role::echo_host || c.role == Role::sequence_sender) {
        if (n.sent > 0) add_stall_reason(name, n.sent, c.refused_due, c.queue_full_ns, verdict);
        if (!interrupted && !window_held) {
            add_load_reason({c.load, c.load_asked, c.behind_due, c.refused_due}, "on " + name, verdict);
        }
    }
    if (!c.drained && !interrupted) verdict.fail(Cause::consequence, "not drained on " + name, false, name);
}

}  // namespace

Verdict judge_roles(const RoleRun& run, const ChannelNames& names) {
    Verdict verdict;
    if (run.interrupted) verdict.fail(Cause::call, "interrupted");
    bool started = true;
    for (const ChannelRun& c : run.channels) {
        const std::string& name = names.name[c.channel];
        if (c.init_code != 0) {
            verdict.fail(Cause::call, "rate refused: " + pelax::code_text(c.init_code) + " on " + name);
            started = false;
        } else if (c.open_code != 0) {
            verdict.fail(Cause::call, name + " did not start: " + pelax::code_text(c.open_code));
            started = false;
        }
    }
    for (const ChannelRun& c : run.channels) {
        if (c.close_code != 0) {
            verdict.fail(Cause::call, names.name[c.channel] + " did not close: " + pelax::code_text(c.close_code));
        }
    }
    if (started) {
        for (const ChannelRun& c : run.channels) {
            const std::string& name = names.name[c.channel];
            add_call_failure_reason(c.call_failure, name, verdict);
            judge_role(c, name, run.interrupted, verdict);
            add_error_reasons(c.errors, name, verdict);
        }
    }
    verdict.order();
    return verdict;
}

}  // namespace traffic_check
