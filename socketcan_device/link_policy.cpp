/*
 * Plans are computed from a fresh reading of the link and then applied step by step. ChannelLink
 * keeps the first reading in found_, and both a failed init and the close plan their way back to
 * it. Planning touches neither the kernel nor found_, so the order of steps is decided entirely in
 * the plan functions.
 */
#include "socketcan_device/link_policy.h"

#include <cerrno>

namespace socketcan_device {

FoundLink found_link(const LinkStatus& link) {
    return FoundLink{link.up, has_bit_timing(link), link.bitrate, link.sample_point};
}

// A link up at 250000 and asked for 500000 gets take_down, then set_bit_timing. A different sample
// point alone causes no change.
LinkPlan plan_init(const LinkStatus& now, uint32_t bitrate, uint32_t sample_point) {
    if (!has_bit_timing(now)) return {};
    if (now.bitrate == bitrate) return {};  // already at that rate: no change, no right needed
    LinkPlan plan;
    if (now.up) plan.push_back({LinkStep::take_down});  // the kernel changes bit timing only while down
    plan.push_back({LinkStep::set_bit_timing, bitrate, sample_point});
    return plan;
}

LinkPlan plan_open(const LinkStatus& now) {
    if (now.up) return {};
    return {{LinkStep::bring_up}};
}

LinkPlan plan_restore(const LinkStatus& now, const FoundLink& found) {
    LinkPlan plan;
    const bool rate_changed = found.has_bit_timing && found.bitrate &&
                              (now.bitrate != found.bitrate || now.sample_point != found.sample_point);
    // Follows the state the link will have after the steps planned so far. Found up at 250000 and
    // now up at 500000, it gives take_down, set_bit_timing, bring_up; found down, the last step is
    // left out.
    bool up = now.up;
    if (rate_changed) {
        if (up) plan.push_back({LinkStep::take_down});
        up = false;
        plan.push_back({LinkStep::set_bit_timing, *found.bitrate, found.sample_point.value_or(0)});
    }
    if (up != found.up) plan.push_back({found.up ? LinkStep::bring_up : LinkStep::take_down});
    return plan;
}

// Stops at the first refused step and leaves the earlier ones applied; undoing them is up to the
// caller. A refused take_down is also reported as Step::bring_up, and the attached step tells them
// apart.
LinkFailure ChannelLink::run(LinkKernel& kernel, unsigned index, const LinkPlan& plan) {
    for (const LinkStep& step : plan) {
        if (const int e = kernel.apply(index, step)) {
            return {e, step.kind == LinkStep::set_bit_timing ? Step::configure_bit_timing : Step::bring_up, step};
        }
    }
    return {};
}

LinkFailure ChannelLink::init(LinkKernel& kernel, const std::string& name, uint32_t bitrate, uint32_t sample_point) {
    LinkStatus link;
    if (const int e = kernel.read_link(name, link)) return {e, Step::find_interface, std::nullopt};
    if (!link.is_can) return {EMEDIUMTYPE, Step::find_interface, std::nullopt};
    if (!found_) found_ = found_link(link);  // once, before anything changes
    const LinkFailure failed = run(kernel, link.index, plan_init(link, bitrate, sample_point));
    // The record survives, so a later close can try again if this does not fully succeed. The
    // caller still gets the original failure.
    if (failed) restore_keeping_record(kernel, name);
    return failed;
}

LinkFailure ChannelLink::open(LinkKernel& kernel, const std::string& name, unsigned& index) {
    LinkStatus link;
    if (const int e = kernel.read_link(name, link)) return {e, Step::find_interface, std::nullopt};
    if (!link.is_can) return {EMEDIUMTYPE, Step::find_interface, std::nullopt};  // replaced since InitCAN
    index = link.index;
    return run(kernel, link.index, plan_open(link));
}

void ChannelLink::restore(LinkKernel& kernel, const std::string& name) {
    restore_keeping_record(kernel, name);
    found_.reset();
}

void ChannelLink::restore_keeping_record(LinkKernel& kernel, const std::string& name) {
    if (!found_) return;
    LinkStatus link;
    if (kernel.read_link(name, link) != 0 || !link.is_can) return;  // gone, or another link by now
    // Unlike run, this goes on after a refused step, so a link whose rate cannot be put back is
    // still brought up or down as found.
    for (const LinkStep& step : plan_restore(link, *found_))
        (void)kernel.apply(link.index, step);  // each as far as it goes
}

}  // namespace socketcan_device
