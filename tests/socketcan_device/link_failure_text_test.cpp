/*
 * Checks the sentence that link_failure_text gives for a failed link operation. There is one where
 * the error code alone leaves the operator guessing, as with a link that is not CAN or a change
 * refused for lack of rights, and an empty text otherwise.
 */
#include "socketcan_device/link_failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace socketcan_device {
namespace {

struct TextCase {
    const char* name;
    // Holds the error, the step that failed and, if a change was refused, that change with its
    // values.
    LinkFailure failure;
    const char* text;  // "" for none
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class LinkFailureText : public testing::TestWithParam<TextCase> {};

TEST_P(LinkFailureText, SaysWhatTheCodeDoesNot) {
    EXPECT_EQ(link_failure_text("vxcan0", GetParam().failure), GetParam().text);
}

// The refused change picks the wording, not the step: in take_down the step is bring_up, yet the
// text speaks of taking the link down. EPERM and EACCES both count as missing rights, but without
// a refused change they give no text.
INSTANTIATE_TEST_SUITE_P(Failures, LinkFailureText,
    testing::Values(
        TextCase{"not_can", {EMEDIUMTYPE, Step::find_interface, std::nullopt}, "vxcan0 is not a CAN interface"},
        TextCase{"bring_up", {EPERM, Step::bring_up, LinkStep{LinkStep::bring_up}},
            "bringing vxcan0 up needs CAP_NET_ADMIN (or bring it up beforehand)"},
        TextCase{"bit_timing", {EACCES, Step::configure_bit_timing, LinkStep{LinkStep::set_bit_timing, 500000, 875}},
            "setting vxcan0 to 500000 bit/s needs CAP_NET_ADMIN (or set it up at that rate beforehand)"},
        TextCase{"take_down", {EPERM, Step::bring_up, LinkStep{LinkStep::take_down}},
            "taking vxcan0 down to change its bit rate needs CAP_NET_ADMIN (or set it up at the rate beforehand)"},
        // The code says enough: a rate the kernel cannot meet, a missing link.
        TextCase{"rate_refused", {EINVAL, Step::configure_bit_timing, LinkStep{LinkStep::set_bit_timing, 5000000}}, ""},
        TextCase{"no_such_link", {ENODEV, Step::find_interface, std::nullopt}, ""},
        TextCase{"permission_without_a_change", {EPERM, Step::find_interface, std::nullopt}, ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace socketcan_device
