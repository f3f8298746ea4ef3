/*
 * Turns the counts of one channel's role into failure reasons and a short summary, through a
 * constant table with one entry per role. Callers fetch an entry with role_entry and call its
 * function pointers. Each judge function adds its reasons to the Verdict passed in and keeps no
 * state of its own. Only the echo host can return true, meaning that its full window already
 * explains a low load. Missing or unsent frames go in as Cause::consequence, while wrong, repeated
 * or misordered ones keep count's default, Cause::finding.
 */
#include "traffic_check/role_table.h"

#include <algorithm>
#include <cstdio>

#include "traffic_check/role_verdict.h"

namespace traffic_check {

namespace {

// Fails with "N frames WHAT on NAME" when value is not 0.
void count(Verdict& verdict, const std::string& name, uint64_t value, const std::string& what,
    Cause cause = Cause::finding) {
    if (value > 0) verdict.fail(cause, frames_text(value) + what + " on " + name, false, name);
}

// An `expected` of 0 means no set number, so nothing can fall short. With 1000 expected and 990
// sent, the reason reads "sent 990 of 1000 frames on NAME"; an interrupted run was cut off on
// purpose and gets none.
void short_of_count(const RoleFindings& c, const std::string& name, bool interrupted, Verdict& verdict) {
    if (c.expected > 0 && c.counts.sent < c.expected && !interrupted) {
        verdict.fail(Cause::consequence,
            "sent " + std::to_string(c.counts.sent) + " of " + std::to_string(c.expected) + " frames on " + name, false,
            name);
    }
}

// A host keeps its pace whenever its window lets it; answers that come so
// slowly that the window stays full hold it below the load asked over the
// time it could send: the link did not carry what was asked. True when
// that is so; its pace in the moments the window let it send then tells
// nothing.
bool add_window_reason(const RoleFindings& c, const std::string& name, Verdict& verdict) {
    if (c.load_asked <= 0 || c.sending_ns == 0 || c.window_full_ns == 0) return false;
    // The min keeps the unsigned subtraction from wrapping when the window's full time comes out
    // longer than the sending time; free is then 0.
    const uint64_t free = c.sending_ns - std::min(c.sending_ns, c.window_full_ns);
    // The load covers only the time the window was open, so it is scaled back to the whole sending
    // time, multiplied out to avoid a division. A load of 0.5 with the window full for 6 s of 10 s
    // makes 0.5 * 4 = 2 against 0.5 * 10 = 5 asked, a share of 0.4, which is then held against
    // kLeastLoadShare.
    if (c.load * double(free) >= kLeastLoadShare * c.load_asked * double(c.sending_ns)) return false;
    char text[160];
    std::snprintf(text, sizeof text, "window of unanswered frames full for %.1f s of %.1f s on %s",
        double(c.window_full_ns) / 1e9, double(c.sending_ns) / 1e9, name.c_str());
    // The explanation is appended outside the fixed buffer, so a long channel name can cut short
    // only the part before it.
    verdict.fail(
        Cause::consequence, std::string(text) + ": the answers came too slowly for the load asked", false, name);
    return true;
}

bool judge_echo_host(const RoleFindings& c, const std::string& name, bool interrupted, Verdict& verdict) {
    const RoleCounts& n = c.counts;
    if (n.sent == 0 && !interrupted) verdict.fail(Cause::consequence, "nothing sent on " + name, false, name);
    // After an interruption, unanswered frames may still be on their way, so they are not held
    // against the link. The counts below are of frames that did arrive and are judged either way.
    if (!interrupted) count(verdict, name, n.lost, "not answered", Cause::consequence);
    count(verdict, name, n.late, "answered late (after the host gave them up)");
    count(verdict, name, n.duplicated, "answered twice");
    count(verdict, name, n.reordered, "answered out of order");
    count(verdict, name, n.corrupted, "answered wrong (not the test frame + 1)");
    count(verdict, name, n.foreign, "foreign (neither answers nor other test frames)");
    short_of_count(c, name, interrupted, verdict);
    // The && also keeps the window reason itself out of an interrupted run's verdict, since
    // add_window_reason files it as it decides.
    return !interrupted && add_window_reason(c, name, verdict);
}

bool judge_echo_device(const RoleFindings& c, const std::string& name, bool, Verdict& verdict) {
    const RoleCounts& n = c.counts;
    if (n.received == 0) verdict.fail(Cause::consequence, "no test frame came on " + name, false, name);
    count(verdict, name, n.corrupted, "broke the protocol (not 8 consecutive bytes)");
    // With a known number of test frames the totals are compared; without one, only gaps in the
    // frames' own counter can show a loss. 990 received of 1000 expected gives "10 of the 1000
    // test frames sent did not come". When nothing came at all, the reason above already says so
    // and the shortfall is not repeated.
    if (c.expected > 0) {
        // Its host in this process: the test frames it sent are the ones due here.
        if (n.received < c.expected && n.received > 0) {
            verdict.fail(Cause::consequence,
                std::to_string(c.expected - n.received) + " of the " + std::to_string(c.expected) +
                    " test frames sent did not come on " + name,
                false, name);
        }
        if (n.received > c.expected) {
            verdict.fail(
                std::to_string(n.received - c.expected) + " test frames more than the host sent came on " + name);
        }
    } else {
        count(verdict, name, n.lost, "missing by the test frames' counter", Cause::consequence);
    }
    count(verdict, name, n.duplicated, "came twice by the test frames' counter");
    count(verdict, name, n.reordered, "came out of order by the test frames' counter");
    count(verdict, name, c.unanswered, "not answered (transmit queue full)", Cause::consequence);
    return false;
}

bool judge_sequence_sender(const RoleFindings& c, const std::string& name, bool interrupted, Verdict& verdict) {
    if (c.counts.sent == 0 && !interrupted) verdict.fail(Cause::consequence, "nothing sent on " + name, false, name);
    short_of_count(c, name, interrupted, verdict);
    return false;
}

// `expected` is not compared here: a shortfall shows only as far as the role has counted it in
// n.lost.
bool judge_sequence_receiver(const RoleFindings& c, const std::string& name, bool, Verdict& verdict) {
    const RoleCounts& n = c.counts;
    if (n.received == 0) verdict.fail(Cause::consequence, "nothing received on " + name, false, name);
    count(verdict, name, n.lost, "lost", Cause::consequence);
    count(verdict, name, n.duplicated, "duplicated");
    count(verdict, name, n.reordered, "out of order");
    count(verdict, name, n.corrupted, "of another length than 1");
    return false;
}

std::string host_summary(const RoleCounts& n) {
    return std::to_string(n.sent) + " sent, " + std::to_string(n.received) + " answered";
}
// The counts swap meaning against the host: here received frames are the test frames and sent ones
// are the answers.
std::string device_summary(const RoleCounts& n) {
    return std::to_string(n.received) + " test frames, " + std::to_string(n.sent) + " answers";
}
std::string sender_summary(const RoleCounts& n) { return std::to_string(n.sent) + " sent"; }
std::string receiver_summary(const RoleCounts& n) { return std::to_string(n.received) + " received"; }

// In the order of Role.
const RoleEntry kRoles[] = {
    {Role::echo_host, "canfdtest host", "fd host", true, host_summary, judge_echo_host},
    {Role::echo_device, "canfdtest dut", "fd dut", false, device_summary, judge_echo_device},
    {Role::sequence_sender, "cansequence send", "seq send", true, sender_summary, judge_sequence_sender},
    {Role::sequence_receiver, "cansequence receive", "seq recv", false, receiver_summary, judge_sequence_receiver},
};

}  // namespace

// The enum's value is the index, unchecked, so kRoles must keep the order of Role; a swapped entry
// would judge a channel by another role's rules.
const RoleEntry& role_entry(Role role) { return kRoles[static_cast<size_t>(role)]; }

}  // namespace traffic_check
