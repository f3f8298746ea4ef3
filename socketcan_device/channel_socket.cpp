/*
 * Owns a raw CAN socket and drains it in batches into a ring of kQueueFrames slots, which pop()
 * empties oldest first. fetch() splits what arrives: the kernel's error frames go to
 * ChannelErrors, other frames into the ring with their arrival time on the monotonic clock. When
 * the ring is full, further frames stay in the socket's own buffer until pop() makes room and
 * fetch() runs again. Closing or reopening discards whatever is still queued.
 */
#include "socketcan_device/channel_socket.h"

#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socketcan_device/receive_time.h"

namespace socketcan_device {
namespace {

constexpr unsigned kBatch = 32;  // frames taken from the socket per system call

int set_option(int fd, int level, int name, const void* value, socklen_t size) {
    return setsockopt(fd, level, name, value, size) < 0 ? errno : 0;
}

}  // namespace

// fd_ is set only once every step has succeeded, so a failed open leaves the channel closed.
int ChannelSocket::open(unsigned interface_index) {
    close();
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return errno;
    const can_err_mask_t error_classes = CAN_ERR_MASK;
    const int on = 1;
    sockaddr_can address;
    std::memset(&address, 0, sizeof address);
    address.can_family = AF_CAN;
    address.can_ifindex = static_cast<int>(interface_index);
    // The options come before bind(), because frames start to arrive with it: the first one
    // already has its time stamp, and error frames already pass the filter.
    int error = set_option(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &error_classes, sizeof error_classes);
    if (error == 0) error = set_option(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    if (error == 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    opened_ns_ = read_clocks().monotonic_ns;
    head_ = count_ = 0;
    return 0;
}

// May be called repeatedly; open() and the destructor both rely on that.
void ChannelSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    head_ = count_ = 0;
}

int ChannelSocket::send(const can_frame& frame) {
    const ssize_t sent = ::send(fd_, &frame, sizeof frame, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof frame)) return 0;
    // A partial write sets no errno, so it is reported as EIO.
    return sent < 0 ? errno : EIO;
}

int ChannelSocket::fetch(ChannelErrors& errors) {
    if (fd_ < 0) return EBADF;
    while (count_ < kQueueFrames) {
        const unsigned room = static_cast<unsigned>(kQueueFrames - count_);
        // Never asks for more than the ring can hold: with 250 frames queued, room is 6 and so is
        // the batch.
        const unsigned batch = room < kBatch ? room : kBatch;
        can_frame frames[kBatch];
        iovec vectors[kBatch];
        alignas(cmsghdr) char controls[kBatch][CMSG_SPACE(sizeof(timeval))];
        mmsghdr messages[kBatch];
        std::memset(messages, 0, sizeof messages);
        for (unsigned i = 0; i < batch; ++i) {
            vectors[i] = iovec{&frames[i], sizeof frames[i]};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = controls[i];
            messages[i].msg_hdr.msg_controllen = sizeof controls[i];
        }
        const int received = recvmmsg(fd_, messages, batch, MSG_DONTWAIT, nullptr);
        if (received < 0) {
            const int error = errno;
            // An empty socket or an interrupted call is no failure; frames queued by earlier
            // rounds stay.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return 0;
            errors.on_socket_failure();
            return error;
        }
        // One pair of clock readings serves the whole batch, to convert its stamps and to stand in
        // for a missing one.
        const ClockPair now = read_clocks();
        for (int i = 0; i < received; ++i) {
            msghdr& header = messages[i].msg_hdr;
            // Anything but a whole classic frame is skipped and takes no slot.
            if (messages[i].msg_len != sizeof(can_frame) || (header.msg_flags & MSG_TRUNC)) continue;
            // The kernel's stamp, on the wall clock; without one, now.
            uint64_t arrived_ns = now.monotonic_ns;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMP) {
                    timeval when;
                    // Copied out because the control data need not be aligned for a timeval.
                    std::memcpy(&when, CMSG_DATA(c), sizeof when);
                    const uint64_t wall_ns =
                        (static_cast<uint64_t>(when.tv_sec) * 1'000'000u + static_cast<uint64_t>(when.tv_usec)) * 1000u;
                    // A zero stamp counts as none.
                    if (wall_ns != 0) arrived_ns = monotonic_time_of(wall_ns, now);
                }
            }
            // Error frames come from the kernel only. One that another
            // program on this host sent (MSG_DONTROUTE: sent from this host)
            // went onto the bus as a plain frame: it is taken as one.
            if (frames[i].can_id & CAN_ERR_FLAG) {
                if ((header.msg_flags & MSG_DONTROUTE) == 0) {
                    errors.on_error_frame(frames[i]);
                    continue;
                }
                frames[i].can_id &= ~static_cast<canid_t>(CAN_ERR_FLAG);
            }
            // The slot after the newest frame, wrapping: head 250 with 10 queued gives 260 % 256 =
            // 4.
            queue_[(head_ + count_) % kQueueFrames] = ReceivedFrame{frames[i], arrived_ns};
            ++count_;
        }
        // A short batch means the socket has been emptied; a full one may have left more behind,
        // so the loop asks again.
        if (static_cast<unsigned>(received) < batch) return 0;
    }
    return 0;
}

int ChannelSocket::read_drops(ChannelErrors& errors) const {
    if (fd_ < 0) return EBADF;
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof memory;
    if (getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, memory, &size) < 0) return errno;
    // The kernel writes back the length it filled. If that ends before the drops entry, nothing is
    // reported, rather than a false total of 0.
    if (size > SK_MEMINFO_DROPS * sizeof(uint32_t)) errors.on_socket_drops(memory[SK_MEMINFO_DROPS]);
    return 0;
}

std::optional<ReceivedFrame> ChannelSocket::pop() {
    if (count_ == 0) return std::nullopt;
    const ReceivedFrame frame = queue_[head_];
    head_ = (head_ + 1) % kQueueFrames;
    --count_;
    return frame;
}

}  // namespace socketcan_device
