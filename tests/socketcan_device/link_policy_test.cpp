/*
 * Runs ChannelLink against a fake kernel with one link, to check that restore undoes what init and
 * open changed. The fake keeps the state of the link and a list of the changes asked for, so a
 * test can look at the outcome and at the steps taken. The tables start from a link as found, make
 * the calls, check it while in use and again after restore. Further tests fix the order of the
 * steps and cover links that vanish, are replaced, are not CAN or may not be changed.
 */
#include "socketcan_device/link_policy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace socketcan_device {
namespace {

// A kernel with one link, that changes it as netlink would: bit timing only
// while down, and refuses what it is told to refuse.
class FakeKernel : public LinkKernel {
public:
    explicit FakeKernel(LinkStatus link) : link_(std::move(link)) {}

    int read_link(const std::string& name, LinkStatus& link) override {
        // The caller's link is left untouched on failure, as there is nothing to report about it.
        if (gone || name != "can0") return ENODEV;
        link = link_;
        return 0;
    }
    int apply(unsigned index, const LinkStep& step) override {
        // A wrong index is turned away before the step is recorded, so applied holds steps aimed
        // at this link.
        if (index != link_.index) return ENODEV;
        // Recorded before the outcome is known, so refused steps are in the list too. The tests
        // without rights rely on this to see which change was tried first.
        applied.push_back(step);
        switch (step.kind) {
            case LinkStep::take_down:
                if (without_the_right) return EPERM;
                link_.up = false;
                return 0;
            case LinkStep::bring_up:
                if (refuse_bring_up || without_the_right) return EPERM;
                link_.up = true;
                return 0;
            case LinkStep::set_bit_timing:
                if (without_the_right) return EPERM;
                // This forces the order of the steps: a running link must be taken down before its
                // rate can change.
                if (link_.up) return EBUSY;
                // Only this one rate is refused, so going back to the old rate still works. The
                // default of 0 matches no rate the tests ask for.
                if (step.bitrate == refused_rate) return EINVAL;
                link_.bitrate = step.bitrate;
                link_.sample_point = step.sample_point;
                return 0;
        }
        // Reached only if kind holds none of the three values.
        return EINVAL;
    }
    const LinkStatus& link() const { return link_; }
    // Swaps the link without recording a step, because the change comes from outside ChannelLink.
    void replace(LinkStatus link) { link_ = std::move(link); }  // another link by that name now

    bool gone = false;
    bool refuse_bring_up = false;
    bool without_the_right = false;  // no CAP_NET_ADMIN: every change refused
    uint32_t refused_rate = 0;
    std::vector<LinkStep> applied;

private:
    LinkStatus link_;
};

LinkStatus controller(bool up, std::optional<uint32_t> bitrate) {
    LinkStatus link;
    // The tests expect open to hand back this index.
    link.index = 7;
    link.is_can = true;
    link.kind = "can";
    link.up = up;
    link.bitrate = bitrate;
    // A link that was never configured has no sample point either. 875 is in thousandths of the
    // bit.
    if (bitrate) link.sample_point = 875;
    return link;
}

// A vxcan link shows no bit rate, so init has nothing to set and only up or down can change.
LinkStatus vxcan(bool up) {
    LinkStatus link;
    link.index = 7;
    link.is_can = true;
    link.kind = "vxcan";
    link.up = up;
    return link;
}

// What the library does to the link in one session.
enum class Call { init, open, close, open_refused, init_refused };

struct SessionCase {
    const char* name;
    LinkStatus found;
    std::vector<Call> calls;
    uint32_t asked_bitrate;
    bool up_while_running;  // after the calls before the close
    std::optional<uint32_t> rate_while_running;
    // Differs from the rate found in one case: a link without a rate cannot be made rateless again
    // and keeps the 500000 it was given.
    std::optional<uint32_t> rate_after;  // the bit rate the kernel shows after the close
    friend void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
};

class LinkSession : public testing::TestWithParam<SessionCase> {};

TEST_P(LinkSession, LeavesTheLinkAsItWasFound) {
    const SessionCase& c = GetParam();
    FakeKernel kernel(c.found);
    ChannelLink link;
    for (const Call call : c.calls) {
        unsigned index = 0;
        switch (call) {
            // A LinkFailure is true when something failed, so false means success.
            case Call::init: EXPECT_FALSE(link.init(kernel, "can0", c.asked_bitrate, 875)); break;
            case Call::init_refused: {
                // Makes the kernel refuse just the rate about to be asked for. The link has
                // already been taken down by then if it was up, and init must bring it back
                // itself.
                kernel.refused_rate = c.asked_bitrate;
                const LinkFailure failed = link.init(kernel, "can0", c.asked_bitrate, 875);
                EXPECT_EQ(failed.error, EINVAL);
                EXPECT_EQ(failed.step, Step::configure_bit_timing);
                // Put back at once, not only at the close.
                EXPECT_EQ(kernel.link().up, c.found.up);
                EXPECT_EQ(kernel.link().bitrate, c.found.bitrate);
                break;
            }
            case Call::open:
                EXPECT_FALSE(link.open(kernel, "can0", index));
                EXPECT_EQ(index, 7u);
                break;
            case Call::open_refused: {
                kernel.refuse_bring_up = true;
                const LinkFailure failed = link.open(kernel, "can0", index);
                // Lifted at once, or restore could not bring the link up again either.
                kernel.refuse_bring_up = false;
                EXPECT_EQ(failed.error, EPERM);
                EXPECT_EQ(failed.step, Step::bring_up);
                break;
            }
            // Restore is called below for every case, so a close in the table would be a mistake
            // in the table.
            case Call::close: ADD_FAILURE() << "the close comes last, by the test"; break;
        }
    }
    EXPECT_EQ(kernel.link().up, c.up_while_running);
    EXPECT_EQ(kernel.link().bitrate, c.rate_while_running);

    link.restore(kernel, "can0");
    EXPECT_EQ(kernel.link().up, c.found.up) << "up or down as found";
    EXPECT_EQ(kernel.link().bitrate, c.rate_after);
    // Without a rate at the start there is no sample point to go back to.
    if (c.found.bitrate) {
        EXPECT_EQ(kernel.link().sample_point, c.found.sample_point);
    }

    // A second close has nothing left to undo.
    const size_t steps = kernel.applied.size();
    link.restore(kernel, "can0");
    EXPECT_EQ(kernel.applied.size(), steps);
}

// In init_then_failed_open, init takes the link down and sets 500000, then bringing it up is
// refused. It stays down at 500000 until restore sets 250000 and brings it up. In
// kernel_refuses_the_rate, 5000000 is refused and init itself brings the link up again, still at
// 250000.
INSTANTIATE_TEST_SUITE_P(Paths, LinkSession,
    testing::Values(
        // Never configured: set, brought up, down again; a link has no "no rate" to go back to.
        SessionCase{"down_without_rate", controller(false, std::nullopt), {Call::init, Call::open}, 500000, true,
            500000, 500000},
        SessionCase{"down_at_250", controller(false, 250000), {Call::init, Call::open}, 500000, true, 500000, 250000},
        SessionCase{"down_at_the_asked_rate", controller(false, 500000), {Call::init, Call::open}, 500000, true, 500000,
            500000},
        // Up at the asked rate: nothing changed at all (no rights needed).
        SessionCase{
            "up_at_the_asked_rate", controller(true, 500000), {Call::init, Call::open}, 500000, true, 500000, 500000},
        SessionCase{
            "up_at_another_rate", controller(true, 250000), {Call::init, Call::open}, 500000, true, 500000, 250000},
        // The second InitCAN finds the link down at 500: the record of the first stays.
        SessionCase{
            "init_twice", controller(true, 250000), {Call::init, Call::init, Call::open}, 500000, true, 500000, 250000},
        SessionCase{"init_then_failed_open", controller(true, 250000), {Call::init, Call::open_refused}, 500000, false,
            500000, 250000},
        SessionCase{
            "kernel_refuses_the_rate", controller(true, 250000), {Call::init_refused}, 5000000, true, 250000, 250000},
        SessionCase{"kernel_refuses_the_rate_of_a_down_link", controller(false, 250000), {Call::init_refused}, 5000000,
            false, 250000, 250000},
        SessionCase{"vxcan_down", vxcan(false), {Call::init, Call::open}, 500000, true, std::nullopt, std::nullopt},
        SessionCase{"vxcan_up", vxcan(true), {Call::init, Call::open}, 500000, true, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST(LinkSession, UpAtTheAskedRateNeedsNoChangeAtAll) {
    FakeKernel kernel(controller(true, 500000));
    ChannelLink link;
    unsigned index = 0;
    ASSERT_FALSE(link.init(kernel, "can0", 500000, 875));
    ASSERT_FALSE(link.open(kernel, "can0", index));
    link.restore(kernel, "can0");
    // An empty list covers all three calls: restore must not touch a link that was never changed
    // either.
    EXPECT_TRUE(kernel.applied.empty());
}

TEST(LinkSession, UpAtAnotherRateTakesTheseStepsInOrder) {
    FakeKernel kernel(controller(true, 250000));
    ChannelLink link;
    unsigned index = 0;
    // The sample point is 800 here, unlike the 875 found, so the expected list shows that restore
    // puts back the old point along with the old rate.
    ASSERT_FALSE(link.init(kernel, "can0", 500000, 800));
    ASSERT_FALSE(link.open(kernel, "can0", index));
    link.restore(kernel, "can0");
    // Init makes the first two steps, open the third and restore the last three. The link must go
    // down a second time, since the kernel refuses a new rate while it is up.
    const std::vector<LinkStep> expected = {{LinkStep::take_down}, {LinkStep::set_bit_timing, 500000, 800},
        {LinkStep::bring_up}, {LinkStep::take_down}, {LinkStep::set_bit_timing, 250000, 875}, {LinkStep::bring_up}};
    EXPECT_EQ(kernel.applied, expected);
}

TEST(LinkSession, AMissingOrVanishedLinkIsReportedAndLeftAlone) {
    FakeKernel kernel(controller(true, 250000));
    kernel.gone = true;
    ChannelLink link;
    const LinkFailure failed = link.init(kernel, "can0", 500000, 875);
    EXPECT_EQ(failed.error, ENODEV);
    EXPECT_EQ(failed.step, Step::find_interface);

    kernel.gone = false;
    // The same object is used again: a failed init leaves nothing behind that spoils the next.
    ASSERT_FALSE(link.init(kernel, "can0", 500000, 875));
    kernel.gone = true;  // unplugged while in use
    link.restore(kernel, "can0");
    // The two steps are those of init, taking the link down and setting the rate. Restore adds
    // none.
    EXPECT_EQ(kernel.applied.size(), 2u) << "nothing applied to a link that is not there";
}

// Links that are not CAN interfaces, as netlink shows them.
LinkStatus not_can(const char* kind, bool up) {
    // is_can is not set here, and that is what the tests of refused links turn on.
    LinkStatus link;
    link.index = 7;
    link.kind = kind;
    link.up = up;
    return link;
}

struct NotCanCase {
    const char* name;
    LinkStatus link;
    friend void PrintTo(const NotCanCase& c, std::ostream* os) { *os << c.name; }
};

class NotCanLink : public testing::TestWithParam<NotCanCase> {};

TEST_P(NotCanLink, IsRefusedAndNeverChanged) {
    FakeKernel kernel(GetParam().link);
    ChannelLink link;
    unsigned index = 0;
    const LinkFailure init = link.init(kernel, "can0", 500000, 875);
    EXPECT_EQ(init.error, EMEDIUMTYPE);
    // Called although init failed, because open must check the link for itself and not rely on
    // init having done so.
    const LinkFailure open = link.open(kernel, "can0", index);
    EXPECT_EQ(open.error, EMEDIUMTYPE);
    link.restore(kernel, "can0");
    EXPECT_TRUE(kernel.applied.empty());
    EXPECT_EQ(kernel.link().up, GetParam().link.up);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotCanLink,
    testing::Values(NotCanCase{"dummy_down", not_can("dummy", false)}, NotCanCase{"dummy_up", not_can("dummy", true)},
        NotCanCase{"loopback_down", not_can("", false)}, NotCanCase{"ethernet_up", not_can("", true)},
        // The link type decides, not the kind's name.
        NotCanCase{"kind_can_but_not_a_can_link", not_can("can", false)}),
    [](const testing::TestParamInfo<NotCanCase>& info) { return std::string(info.param.name); });

TEST(NotCanLink, ReplacingTheCanLinkWhileInUseLeavesTheNewOneAlone) {
    FakeKernel kernel(controller(true, 250000));
    ChannelLink link;
    unsigned index = 0;
    ASSERT_FALSE(link.init(kernel, "can0", 500000, 875));
    // The new link has the same name and the same index 7, so neither can reveal the swap;
    // ChannelLink has to look at the kind of link again.
    kernel.replace(not_can("dummy", false));
    EXPECT_EQ(link.open(kernel, "can0", index).error, EMEDIUMTYPE);
    const size_t steps = kernel.applied.size();
    link.restore(kernel, "can0");
    EXPECT_EQ(kernel.applied.size(), steps);
    // The CAN link was found up, so a restore that trusted its record would have brought this one
    // up.
    EXPECT_FALSE(kernel.link().up);
}

// Without CAP_NET_ADMIN: which call fails, at which change, and nothing else is tried.
struct RightCase {
    const char* name;
    LinkStatus found;
    bool init_fails;
    // Stays false where init fails, as open is then not called.
    bool open_fails;
    // Empty where the link is already as asked and no change is needed.
    std::optional<LinkStep::Kind> refused;
    friend void PrintTo(const RightCase& c, std::ostream* os) { *os << c.name; }
};

class WithoutTheRight : public testing::TestWithParam<RightCase> {};

TEST_P(WithoutTheRight, TheRefusedChangeIsNamed) {
    const RightCase& c = GetParam();
    FakeKernel kernel(c.found);
    kernel.without_the_right = true;
    ChannelLink link;
    unsigned index = 0;
    const LinkFailure init = link.init(kernel, "can0", 500000, 875);
    EXPECT_EQ(bool(init), c.init_fails);
    // Holds the failure of whichever call failed first, for the checks after the restore.
    LinkFailure failed = init;
    if (!init) {
        const LinkFailure open = link.open(kernel, "can0", index);
        EXPECT_EQ(bool(open), c.open_fails);
        failed = open;
    }
    link.restore(kernel, "can0");
    // The refused change altered nothing, so the link must still be as found after the restore.
    EXPECT_EQ(kernel.link().up, c.found.up);
    EXPECT_EQ(kernel.link().bitrate, c.found.bitrate);
    // With nothing to change, missing rights must not matter: both calls succeed and no step is
    // even tried.
    if (!c.refused) {
        EXPECT_FALSE(failed);
        EXPECT_TRUE(kernel.applied.empty());
        return;
    }
    EXPECT_EQ(failed.error, EPERM);
    ASSERT_TRUE(failed.refused.has_value());
    EXPECT_EQ(failed.refused->kind, *c.refused);
    ASSERT_FALSE(kernel.applied.empty());
    EXPECT_EQ(kernel.applied.front().kind, *c.refused) << "the first change tried is the one refused";
}

// The state found decides which change comes first. A running link at 250000 must go down before
// its rate can change, so take_down is refused; one already down goes straight to set_bit_timing;
// one down at the right rate, or a vxcan, gets through init and fails at bring_up in open.
INSTANTIATE_TEST_SUITE_P(Found, WithoutTheRight,
    testing::Values(RightCase{"up_at_the_asked_rate", controller(true, 500000), false, false, std::nullopt},
        RightCase{"down_at_the_asked_rate", controller(false, 500000), false, true, LinkStep::bring_up},
        RightCase{"up_at_another_rate", controller(true, 250000), true, false, LinkStep::take_down},
        RightCase{"down_at_another_rate", controller(false, 250000), true, false, LinkStep::set_bit_timing},
        RightCase{"down_never_configured", controller(false, std::nullopt), true, false, LinkStep::set_bit_timing},
        RightCase{"vxcan_up", vxcan(true), false, false, std::nullopt},
        RightCase{"vxcan_down", vxcan(false), false, true, LinkStep::bring_up}),
    [](const testing::TestParamInfo<RightCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace socketcan_device
