// What the library does to a channel's network interface, decided from what
// the kernel shows of it: pure functions, so every path is tested on a host.
//
// The rule: every interface is left as it was found. The first PELAX_InitCAN
// of a channel records the link as found (up or down, and its bit rate and
// sample point), before anything is changed; a later InitCAN of the same
// channel keeps that record. PELAX_CloseCAN, PELAX_CloseDevice and
// PELAX_LibraryDeinit put the link back as recorded, whatever happened in
// between (a refused rate, a failed PELAX_OpenCAN), and so does a failed
// InitCAN at once. Only a link that was found without any bit rate (never
// configured) keeps the rate the test gave it; it is down again all the same.
//
// Changes need CAP_NET_ADMIN; a link found up at the asked rate needs none,
// and then nothing is changed at all. A link that is not a CAN interface
// (its link type is not ARPHRD_CAN: an Ethernet card, a dummy, lo) is
// refused before anything is recorded or changed.
#ifndef SOCKETCAN_DEVICE_LINK_POLICY_H
#define SOCKETCAN_DEVICE_LINK_POLICY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "socketcan_device/can_link.h"
#include "socketcan_device/system_errors.h"

namespace socketcan_device {

// The link as a channel found it.
struct FoundLink {
    bool up = false;
    bool has_bit_timing = false;           // a controller ("can" link)
    std::optional<uint32_t> bitrate;       // when one was set
    std::optional<uint32_t> sample_point;  // tenths of a percent
};

FoundLink found_link(const LinkStatus& link);

struct LinkStep {
    enum Kind { take_down, set_bit_timing, bring_up } kind;
    uint32_t bitrate = 0;       // set_bit_timing
    uint32_t sample_point = 0;  // set_bit_timing; 0 lets the kernel choose
    friend bool operator==(const LinkStep&, const LinkStep&) = default;
};

using LinkPlan = std::vector<LinkStep>;

// PELAX_InitCAN: the link at the asked rate and sample point, left down if
// it had to be taken down for the change (PELAX_OpenCAN brings it up). A
// link already at the asked rate, up or down, keeps its bit timing as it is.
// Links without bit timing (vcan, vxcan) are taken as they are.
LinkPlan plan_init(const LinkStatus& now, uint32_t bitrate, uint32_t sample_point);

// PELAX_OpenCAN: up, if it is not.
LinkPlan plan_open(const LinkStatus& now);

// The close: from the link as it is now back to the link as found.
LinkPlan plan_restore(const LinkStatus& now, const FoundLink& found);

// The kernel as the channel's link sees it: netlink in the library, a fake
// in the tests. Both return 0 or an errno value.
class LinkKernel {
public:
    virtual ~LinkKernel() = default;
    virtual int read_link(const std::string& name, LinkStatus& link) = 0;
    virtual int apply(unsigned index, const LinkStep& step) = 0;
};

// A failure: the errno value, the step it happened at and, when the kernel
// refused a change, which one. EMEDIUMTYPE: the link is not a CAN interface.
struct LinkFailure {
    int error = 0;  // 0: no failure
    Step step = Step::find_interface;
    std::optional<LinkStep> refused;
    explicit operator bool() const { return error != 0; }
};

// One channel's interface across a session, by the rule above. The caller
// serialises the calls (the library's control lock).
class ChannelLink {
public:
    // PELAX_InitCAN's part: records the link the first time, then changes it;
    // when a change fails, the link is put back as found before returning.
    LinkFailure init(LinkKernel& kernel, const std::string& name, uint32_t bitrate, uint32_t sample_point);
    // PELAX_OpenCAN's part: the link up. Its index, for the socket.
    LinkFailure open(LinkKernel& kernel, const std::string& name, unsigned& index);
    // The close: the link back as recorded, and the record forgotten. A link
    // that has gone away is left to itself.
    void restore(LinkKernel& kernel, const std::string& name);

private:
    LinkFailure run(LinkKernel& kernel, unsigned index, const LinkPlan& plan);
    void restore_keeping_record(LinkKernel& kernel, const std::string& name);

    std::optional<FoundLink> found_;
};

}  // namespace socketcan_device

#endif
