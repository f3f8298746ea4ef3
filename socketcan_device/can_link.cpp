/*
 * Reads and changes network interfaces through rtnetlink, using libmnl to build and parse the
 * messages. Each operation opens its own RouteSocket, lets start() lay out a request in the
 * socket's buffer, appends attributes and passes it to exchange(), which waits for the kernel's
 * acknowledgement. Reading goes through parse_link_message(), which copies what it needs into a
 * LinkStatus; the changes share change_link(). Errors travel back as errno values, including one
 * met while opening the socket, which only exchange() reports.
 */
#include "socketcan_device/can_link.h"

#include <libmnl/libmnl.h>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace socketcan_device {
namespace {

constexpr int kAnswerTimeoutSeconds = 1;

// Collects the attributes of one nesting level by type.
template <int Max>
struct Attributes {
    // These pointers lead into the parsed message and are valid only while its buffer is
    // unchanged. A type that was not present stays null, which the checks below accept as input.
    const nlattr* by_type[Max + 1] = {};

    static int collect(const nlattr* attribute, void* data) {
        auto* self = static_cast<Attributes*>(data);
        const int type = mnl_attr_get_type(attribute);
        // Types above Max, which a newer kernel may send, are skipped rather than written past the
        // array. If a type occurs twice, the later attribute wins.
        if (type >= 0 && type <= Max) self->by_type[type] = attribute;
        return MNL_CB_OK;
    }
    const nlattr* operator[](int type) const { return by_type[type]; }
};

bool is_string(const nlattr* a) { return a != nullptr && mnl_attr_validate(a, MNL_TYPE_NUL_STRING) >= 0; }
bool is_u32(const nlattr* a) { return a != nullptr && mnl_attr_validate(a, MNL_TYPE_U32) >= 0; }
bool is_nest(const nlattr* a) { return a != nullptr && mnl_attr_validate(a, MNL_TYPE_NESTED) >= 0; }
// Accepts a payload longer than the struct, so one that has grown at its end still gives the
// fields known here.
bool holds(const nlattr* a, size_t size) { return a != nullptr && mnl_attr_get_payload_len(a) >= size; }

// Each value is filled in only if its attribute is present and large enough; otherwise the
// optional in link stays empty, which callers read as "not reported".
void parse_can_data(const nlattr* data, LinkStatus& link) {
    Attributes<IFLA_CAN_MAX> can;
    if (mnl_attr_parse_nested(data, Attributes<IFLA_CAN_MAX>::collect, &can) < 0) return;
    if (holds(can[IFLA_CAN_BITTIMING], sizeof(can_bittiming))) {
        can_bittiming timing;
        // Copied out rather than cast, because netlink aligns payloads to 4 bytes only and the
        // copy needs no assumption about alignment.
        std::memcpy(&timing, mnl_attr_get_payload(can[IFLA_CAN_BITTIMING]), sizeof timing);
        link.bitrate = timing.bitrate;
        link.sample_point = timing.sample_point;
    }
    if (is_u32(can[IFLA_CAN_STATE])) link.errors.state = mnl_attr_get_u32(can[IFLA_CAN_STATE]);
    if (holds(can[IFLA_CAN_BERR_COUNTER], sizeof(can_berr_counter))) {
        can_berr_counter counter;
        std::memcpy(&counter, mnl_attr_get_payload(can[IFLA_CAN_BERR_COUNTER]), sizeof counter);
        link.errors.tx_errors = counter.txerr;
        link.errors.rx_errors = counter.rxerr;
    }
}

// One netlink socket for one request and its answer.
class RouteSocket {
public:
    RouteSocket() : socket_(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC)) {
        if (socket_ == nullptr) {
            error_ = errno;
            return;
        }
        const timeval timeout{kAnswerTimeoutSeconds, 0};
        // If either call fails the socket stays open until the destructor closes it; error_ keeps
        // exchange() from using it.
        if (setsockopt(mnl_socket_get_fd(socket_), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0 ||
            mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
            error_ = errno;
        }
    }
    ~RouteSocket() {
        if (socket_ != nullptr) mnl_socket_close(socket_);
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    // Works even when the socket failed to open, since the message is built in memory only. The
    // returned pointer leads into buffer_, so another start() or the first answer received by
    // exchange() invalidates it.
    nlmsghdr* start(uint16_t type) {
        buffer_.assign(MNL_SOCKET_BUFFER_SIZE, 0);
        nlmsghdr* message = mnl_nlmsg_put_header(buffer_.data());
        message->nlmsg_type = type;
        // NLM_F_ACK makes the kernel confirm success too; without it a change that succeeds would
        // bring no answer and exchange() would run into its timeout.
        message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        message->nlmsg_seq = sequence_ = static_cast<unsigned>(time(nullptr));
        return message;
    }

    // Sends the message and runs callback on every answer up to the
    // acknowledgement; 0 or an errno value.
    int exchange(const nlmsghdr* message, mnl_cb_t callback, void* data) {
        if (error_ != 0) return error_;
        if (mnl_socket_sendto(socket_, message, message->nlmsg_len) < 0) return errno;
        const unsigned port = mnl_socket_get_portid(socket_);
        for (;;) {
            const ssize_t length = mnl_socket_recvfrom(socket_, buffer_.data(), buffer_.size());
            // With SO_RCVTIMEO set, an expired wait shows up as EAGAIN, which is turned into
            // ETIMEDOUT for the caller.
            if (length < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
            // mnl_cb_run() checks the sequence number and port of each message. A kernel refusal
            // arrives as an error message, for which it returns a negative value and sets errno;
            // an acknowledgement gives MNL_CB_STOP. Neither is passed to callback.
            const int run = mnl_cb_run(buffer_.data(), static_cast<size_t>(length), sequence_, port, callback, data);
            if (run < 0) return errno;
            if (run == MNL_CB_STOP) return 0;
        }
    }

private:
    mnl_socket* socket_;
    int error_ = 0;
    unsigned sequence_ = 0;
    std::vector<char> buffer_;
};

// Sends one RTM_NEWLINK for an existing interface, chosen by index. flags_to_change is the mask of
// interface flags to alter and flags holds their new values; timing may be null, and then no CAN
// attributes are sent.
int change_link(unsigned index, unsigned flags_to_change, unsigned flags, const can_bittiming* timing) {
    RouteSocket socket;
    nlmsghdr* message = socket.start(RTM_NEWLINK);
    auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = static_cast<int>(index);
    info->ifi_change = flags_to_change;
    info->ifi_flags = flags;
    if (timing != nullptr) {
        nlattr* link_info = mnl_attr_nest_start(message, IFLA_LINKINFO);
        mnl_attr_put_strz(message, IFLA_INFO_KIND, "can");
        nlattr* data = mnl_attr_nest_start(message, IFLA_INFO_DATA);
        mnl_attr_put(message, IFLA_CAN_BITTIMING, sizeof *timing, timing);
        // Nests are closed innermost first: ending one writes its length from the current end of
        // the message, so the outer length must be taken last.
        mnl_attr_nest_end(message, data);
        mnl_attr_nest_end(message, link_info);
    }
    return socket.exchange(message, nullptr, nullptr);
}

}  // namespace

uint32_t netlink_sample_point(double fraction) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0. A
    // fraction of 0.875 gives 875.
    if (!(fraction > 0.0 && fraction < 1.0)) return 0;
    return static_cast<uint32_t>(std::lround(fraction * 1000.0));
}

std::optional<LinkStatus> parse_link_message(const nlmsghdr* message) {
    if (message->nlmsg_type != RTM_NEWLINK || mnl_nlmsg_get_payload_len(message) < sizeof(ifinfomsg)) {
        return std::nullopt;
    }
    const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
    LinkStatus link;
    link.index = static_cast<unsigned>(info->ifi_index);
    link.up = (info->ifi_flags & IFF_UP) != 0;
    link.is_can = info->ifi_type == ARPHRD_CAN;
    Attributes<IFLA_MAX> top;
    if (mnl_attr_parse(message, sizeof(ifinfomsg), Attributes<IFLA_MAX>::collect, &top) < 0) return std::nullopt;
    // An interface without link information is still a valid answer; its kind stays empty, so
    // has_bit_timing() is false for it.
    if (!is_nest(top[IFLA_LINKINFO])) return link;
    Attributes<IFLA_INFO_MAX> link_info;
    if (mnl_attr_parse_nested(top[IFLA_LINKINFO], Attributes<IFLA_INFO_MAX>::collect, &link_info) < 0) {
        return std::nullopt;
    }
    if (is_string(link_info[IFLA_INFO_KIND])) link.kind = mnl_attr_get_str(link_info[IFLA_INFO_KIND]);
    // The attribute numbers inside IFLA_INFO_DATA have a meaning of their own for each kind of
    // link, so they are read as CAN attributes only when the kind is "can".
    if (has_bit_timing(link) && is_nest(link_info[IFLA_INFO_DATA])) parse_can_data(link_info[IFLA_INFO_DATA], link);
    return link;
}

int read_link(const std::string& name, LinkStatus& link) {
    RouteSocket socket;
    nlmsghdr* message = socket.start(RTM_GETLINK);
    auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    info->ifi_family = AF_UNSPEC;
    mnl_attr_put_strz(message, IFLA_IFNAME, name.c_str());
    struct Answer {
        std::optional<LinkStatus> link;
    } answer;
    const int error = socket.exchange(
        message,
        [](const nlmsghdr* reply, void* data) {
            // The parsed copy owns its strings, so it outlives the receive buffer.
            static_cast<Answer*>(data)->link = parse_link_message(reply);
            return MNL_CB_OK;
        },
        &answer);
    if (error != 0) return error;
    // The kernel acknowledged the request but no usable link message came with it. The caller's
    // link is written only on full success.
    if (!answer.link) return EPROTO;
    link = *answer.link;
    return 0;
}

int set_bit_timing(unsigned index, uint32_t bitrate, uint32_t sample_point) {
    can_bittiming timing;
    // Zeroed time quantum and segment fields leave it to the kernel to calculate them from the bit
    // rate and sample point.
    std::memset(&timing, 0, sizeof timing);
    timing.bitrate = bitrate;
    timing.sample_point = sample_point;
    // With mask and flags both 0 the interface's up or down state is left alone.
    return change_link(index, 0, 0, &timing);
}

int set_link_up(unsigned index, bool up) { return change_link(index, IFF_UP, up ? IFF_UP : 0, nullptr); }

}  // namespace socketcan_device
