/*
 * Builds the verdict on one bit rate by collecting reasons from all channels: interruption and
 * start failures, then close failures, then what each role found. The role stage runs only when
 * every channel started, and takes its rules from the table behind role_entry. The reasons are put
 * in order once all are in.
 */
#include "traffic_check/role_verdict.h"

#include "device/error_codes.h"
#include "traffic_check/role_table.h"

namespace traffic_check {

namespace {

// The reasons of one channel's role: its own rules, then what every sender
// and every role owes.
void judge_role(const RoleFindings& c, const std::string& name, bool interrupted, Verdict& verdict) {
    const RoleEntry& role = role_entry(c.role);
    // Must come before the load check, which is skipped when the window has already explained the
    // low load.
    const bool window_held = role.judge(c, name, interrupted, verdict);
    if (role.sends) {
        // With nothing sent, the stall reason is left out.
        if (c.counts.sent > 0) add_stall_reason(name, c.counts.sent, c.refused_due, c.queue_full_ns, verdict);
        if (!interrupted && !window_held) {
            add_load_reason({c.load, c.load_asked, c.behind_due, c.refused_due}, "on " + name, verdict);
        }
    }
    if (!c.drained && !interrupted) verdict.fail(Cause::consequence, "not drained on " + name, false, name);
}

}  // namespace

Verdict judge_roles(const LinkTestRate& run, const ChannelNames& names) {
    Verdict verdict;
    if (run.interrupted) verdict.fail(Cause::call, "interrupted");
    bool started = true;
    for (const RoleFindings& c : run.channels) {
        const std::string& name = names.name[c.channel];
        if (c.init_code != 0) {
            verdict.fail(Cause::call, "rate refused: " + pelax::code_text(c.init_code) + " on " + name);
            started = false;
        } else if (c.open_code != 0) {
            // Reached only when the rate was accepted, so a channel gives one start reason at
            // most.
            verdict.fail(Cause::call, name + " did not start: " + pelax::code_text(c.open_code));
            started = false;
        }
    }
    // Close failures are reported even when some channel did not start.
    for (const RoleFindings& c : run.channels) {
        if (c.close_code != 0) {
            verdict.fail(Cause::call, names.name[c.channel] + " did not close: " + pelax::code_text(c.close_code));
        }
    }
    // One channel that did not start drops the role, call and error counter reasons of all
    // channels.
    if (started) {
        for (const RoleFindings& c : run.channels) {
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
