/*
 * Feeds hand-built rtnetlink messages to parse_link_message and checks the link it returns, with
 * no socket or real interface involved. LinkMessage writes the header and interface name, and
 * link_info() adds the nested attributes a test needs. What a message leaves out must come back as
 * an empty optional or an empty kind, not as zero. One test carries the parsed errors on into
 * ChannelErrors, and the last covers the conversion of a sample point to netlink's unit.
 */
#include "socketcan_device/can_link.h"

#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace socketcan_device {
namespace {

// An RTM_NEWLINK message as the kernel sends it, built up attribute by attribute.
class LinkMessage {
public:
    // The defaults describe a CAN link announcement; tests override type or link_type to get a
    // message that must be refused or a link that is not CAN.
    LinkMessage(int index, unsigned flags, uint16_t type = RTM_NEWLINK, unsigned short link_type = ARPHRD_CAN)
            : buffer_(MNL_SOCKET_BUFFER_SIZE, 0) {
        // The libmnl put calls append at the message's tail and update nlmsg_len, so header,
        // ifinfomsg and attributes must be written in this order.
        message_ = mnl_nlmsg_put_header(buffer_.data());
        message_->nlmsg_type = type;
        auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message_, sizeof(ifinfomsg)));
        info->ifi_type = link_type;
        info->ifi_index = index;
        info->ifi_flags = flags;
        mnl_attr_put_strz(message_, IFLA_IFNAME, "can0");
    }
    // IFLA_LINKINFO with the kind, and the CAN data put by fill().
    template <class Fill>
    LinkMessage& link_info(const char* kind, Fill fill) {
        // CAN attributes sit two levels deep: IFLA_LINKINFO holds the kind and IFLA_INFO_DATA,
        // which holds what fill() puts.
        nlattr* info = mnl_attr_nest_start(message_, IFLA_LINKINFO);
        mnl_attr_put_strz(message_, IFLA_INFO_KIND, kind);
        nlattr* data = mnl_attr_nest_start(message_, IFLA_INFO_DATA);
        fill(message_);
        // Ending a nest writes its length from its start to the current tail, so both ends must
        // follow fill(), the inner one first.
        mnl_attr_nest_end(message_, data);
        mnl_attr_nest_end(message_, info);
        return *this;
    }
    const nlmsghdr* get() const { return message_; }

private:
    // Owns the bytes message_ points into. A copied LinkMessage would still point into the
    // original's buffer.
    std::vector<char> buffer_;
    nlmsghdr* message_;
};

// Appends a full can_bittiming, with the sample point in tenths of a percent: 875 is 87.5 %. The
// fields not set here are zero.
void put_bit_timing(nlmsghdr* m, uint32_t bitrate, uint32_t sample_point) {
    can_bittiming timing;
    std::memset(&timing, 0, sizeof timing);
    timing.bitrate = bitrate;
    timing.sample_point = sample_point;
    timing.brp = 1;
    mnl_attr_put(m, IFLA_CAN_BITTIMING, sizeof timing, &timing);
}

TEST(LinkMessages, ControllerGivesRateStateAndCounters) {
    LinkMessage message(7, IFF_UP | IFF_RUNNING);
    message.link_info("can", [](nlmsghdr* m) {
        put_bit_timing(m, 500000, 875);
        mnl_attr_put_u32(m, IFLA_CAN_STATE, CAN_STATE_ERROR_PASSIVE);
        // The transmit counter comes first, then the receive counter; 136 is past the
        // error-passive limit of 128, in line with the state above.
        const can_berr_counter counter{136, 5};
        mnl_attr_put(m, IFLA_CAN_BERR_COUNTER, sizeof counter, &counter);
    });
    const auto link = parse_link_message(message.get());
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->index, 7u);
    EXPECT_TRUE(link->up);
    EXPECT_EQ(link->kind, "can");
    EXPECT_TRUE(has_bit_timing(*link));
    EXPECT_EQ(link->bitrate, 500000u);
    EXPECT_EQ(link->sample_point, 875u);
    EXPECT_EQ(link->errors.state, uint32_t{CAN_STATE_ERROR_PASSIVE});
    EXPECT_EQ(link->errors.tx_errors, 136);
    EXPECT_EQ(link->errors.rx_errors, 5);

    // What the program's send-stop rule then reads.
    const ErrorInfo info = ChannelErrors{}.read(link->errors);
    EXPECT_EQ(info.error_state, 2);
    EXPECT_EQ(info.send_error, 136);
    EXPECT_EQ(info.receive_error, 5);
}

TEST(LinkMessages, ControllerDownWithoutBitRateYet) {
    LinkMessage message(3, 0);
    message.link_info("can", [](nlmsghdr* m) { mnl_attr_put_u32(m, IFLA_CAN_STATE, CAN_STATE_STOPPED); });
    const auto link = parse_link_message(message.get());
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->up);
    // True although the message has no IFLA_CAN_BITTIMING: it tells that the link is of a sort
    // that takes a bit rate, while the empty bitrate tells that none was given.
    EXPECT_TRUE(has_bit_timing(*link));
    EXPECT_FALSE(link->bitrate.has_value());
    EXPECT_FALSE(link->errors.tx_errors.has_value());
}

TEST(LinkMessages, VirtualPairHasNoBitTimingNorCounters) {
    LinkMessage message(4, IFF_UP);
    message.link_info("vxcan", [](nlmsghdr*) {});
    const auto link = parse_link_message(message.get());
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->kind, "vxcan");
    EXPECT_FALSE(has_bit_timing(*link));
    EXPECT_FALSE(link->errors.state.has_value());
}

TEST(LinkMessages, TheLinkTypeSaysWhetherItIsCan) {
    // is_can follows ifi_type and not the kind: vxcan counts as CAN because its type is
    // ARPHRD_CAN. A null kind stands for a message without IFLA_LINKINFO.
    const struct {
        unsigned short type;
        const char* kind;
        bool is_can;
    } cases[] = {{ARPHRD_CAN, "can", true}, {ARPHRD_CAN, "vxcan", true}, {ARPHRD_ETHER, "dummy", false},
        {ARPHRD_LOOPBACK, nullptr, false}, {ARPHRD_ETHER, nullptr, false}};
    for (const auto& c : cases) {
        LinkMessage message(5, 0, RTM_NEWLINK, c.type);
        if (c.kind != nullptr) message.link_info(c.kind, [](nlmsghdr*) {});
        const auto link = parse_link_message(message.get());
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->is_can, c.is_can) << "type " << c.type << " kind " << (c.kind ? c.kind : "none");
    }
}

TEST(LinkMessages, LinkWithoutLinkInfoHasNoKind) {
    LinkMessage message(1, IFF_UP);
    const auto link = parse_link_message(message.get());
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->kind.empty());
    EXPECT_FALSE(has_bit_timing(*link));
}

TEST(LinkMessages, ShortAttributesAreIgnoredNotReadBeyond) {
    LinkMessage message(2, IFF_UP);
    message.link_info("can", [](nlmsghdr* m) {
        // A can_berr_counter is two 16-bit values, so this attribute holds only half of it. The
        // timing below holds just the first 4 bytes of its struct, which look like a valid bit
        // rate, yet must not be taken as one.
        const uint16_t half_counter = 9;
        mnl_attr_put(m, IFLA_CAN_BERR_COUNTER, sizeof half_counter, &half_counter);
        const uint32_t half_timing = 500000;
        mnl_attr_put(m, IFLA_CAN_BITTIMING, sizeof half_timing, &half_timing);
    });
    const auto link = parse_link_message(message.get());
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->errors.tx_errors.has_value());
    EXPECT_FALSE(link->bitrate.has_value());
}

TEST(LinkMessages, OtherMessagesAreNotLinks) {
    // The payload is the same as a link's, so only nlmsg_type can cause the refusal.
    LinkMessage message(2, IFF_UP, RTM_NEWADDR);
    EXPECT_FALSE(parse_link_message(message.get()).has_value());
}

TEST(SamplePoint, FractionBecomesTenthsOfAPercent) {
    EXPECT_EQ(netlink_sample_point(0.875), 875u);
    EXPECT_EQ(netlink_sample_point(0.8), 800u);
    EXPECT_EQ(netlink_sample_point(0.75), 750u);
    // 874.9 is rounded to 875; truncation would give 874.
    EXPECT_EQ(netlink_sample_point(0.8749), 875u);
    // Outside (0, 1): the kernel chooses.
    EXPECT_EQ(netlink_sample_point(0.0), 0u);
    EXPECT_EQ(netlink_sample_point(1.0), 0u);
    EXPECT_EQ(netlink_sample_point(-0.5), 0u);
    // NaN fails every ordered comparison, so a check that only rejected values <= 0 or >= 1 would
    // let it through.
    EXPECT_EQ(netlink_sample_point(std::nan("")), 0u);
}

}  // namespace
}  // namespace socketcan_device
