// The device library over SocketCAN: each device is a pair of CAN network
// interfaces, its channel 0 and channel 1 (can0 and can1 for device 0, or
// the pairs named in PELAX_SOCKETCAN: interface_names.h).
//
// Locks: `control` for everything that opens, configures or closes, on any
// device; per channel `rx` for the receive queue and `tx` for sending. A
// channel's state changes only with all three held, so the data operations,
// which take only their own lock, never meet a socket being closed, and the
// devices' data operations never wait for each other.
#define PELAX_BUILDING_LIBRARY 1
#include "device/device_library.h"

#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/call_prologue.h"
#include "device/error_codes.h"
#include "device/printable_text.h"
#include "device/record_fields.h"
#include "socketcan_device/board_info.h"
#include "socketcan_device/can_link.h"
#include "socketcan_device/channel_errors.h"
#include "socketcan_device/channel_socket.h"
#include "socketcan_device/frame_conversion.h"
#include "socketcan_device/interface_names.h"
#include "socketcan_device/kernel_reading_pace.h"
#include "socketcan_device/link_failure_text.h"
#include "socketcan_device/link_policy.h"
#include "socketcan_device/netlink_kernel.h"
#include "socketcan_device/receive_time.h"
#include "socketcan_device/system_errors.h"

namespace {

using socketcan_device::Step;

constexpr int kChannels = pelax::kChannelCount;

using pelax::ChannelState;

struct Channel {
    std::mutex rx;
    std::mutex tx;
    ChannelState state = ChannelState::closed;
    std::string name;
    unsigned index = 0;
    socketcan_device::ChannelLink link;  // under control: the interface as found, put back at the close
    socketcan_device::ChannelSocket socket;
    socketcan_device::ChannelErrors errors;  // under rx
    socketcan_device::KernelReadingPace kernel_pace;  // under control
    socketcan_device::KernelErrorReading kernel;      // under control: the last reading taken
    std::string said;                        // under control: the last line written about the link
};

struct Device {
    std::atomic<bool> open{false};
    Channel channels[kChannels];
};

constexpr int kMaxDevices = socketcan_device::kMaxSocketCanDevices;

struct Library {
    std::mutex control;
    std::atomic<bool> initialised{false};
    std::atomic<int> device_count{1};  // set at LibraryInit: the pairs of interfaces
    bool names_taken = true;           // PELAX_SOCKETCAN was taken; else PELAX_OpenDevice is refused
    Device devices[kMaxDevices];
};

Library& library() {
    static Library instance;
    return instance;
}

socketcan_device::NetlinkKernel netlink;

// The device of that index, or nullptr for one the library does not offer.
Device* device_at(Library& lib, int32_t device) {
    return pelax::device_offered(device, lib.device_count.load()) ? &lib.devices[device] : nullptr;
}

pelax::LibraryState state_of(const Library& lib, const Device* device) {
    return {lib.initialised.load(), lib.device_count.load(), device != nullptr && device->open.load()};
}

// A channel's state, read where the caller holds the lock that guards it;
// asked only once the device is known to be offered.
auto channel_state(const Device* device) {
    return [device](int channel) { return device->channels[channel].state; };
}

// A channel's state read under one of its own locks (rx or tx), taken into
// lock and held until the end of the call.
auto channel_state_under(Device* device, std::mutex Channel::*which, std::unique_lock<std::mutex>& lock) {
    return [device, which, &lock](int channel) {
        Channel& ch = device->channels[channel];
        lock = std::unique_lock<std::mutex>(ch.*which);
        return ch.state;
    };
}

// Under control.
void close_channel(Channel& ch) {
    {
        std::scoped_lock lock(ch.rx, ch.tx);
        ch.socket.close();
        ch.state = ChannelState::closed;
    }
    ch.link.restore(netlink, ch.name);
}

// Under control. The link's failure as a line on standard error, once
// while it stays the same (a check tries the channel at every rate); its code.
int32_t refuse(Channel& ch, const socketcan_device::LinkFailure& failed) {
    const std::string line = socketcan_device::link_failure_text(ch.name, failed);
    if (!line.empty() && line != ch.said) std::fprintf(stderr, "PELAXx64: %s\n", line.c_str());
    ch.said = line;
    return socketcan_device::error_code_for(failed.step, failed.error);
}

void close_device(Device& device) {
    for (Channel& ch : device.channels) close_channel(ch);
    device.open.store(false);
}

const std::string kRefusedSetting = pelax::code_text(pelax::kErrorBadSetting);

// Two names of one interface (an alternative name, or an index name) give
// two channels one interface: each would receive its own frames as the
// other's. False when either cannot be found (InitCAN reports that).
bool one_interface(const std::string& name, const std::string& other) {
    const unsigned index = if_nametoindex(name.c_str());
    return index != 0 && index == if_nametoindex(other.c_str());
}

// The name of another channel, of this device or another, that is the
// channel's interface under another name; empty when there is none.
std::string same_interface_elsewhere(Library& lib, const Channel& ch) {
    for (int k = 0; k < lib.device_count.load(); ++k) {
        for (const Channel& other : lib.devices[k].channels) {
            if (&other != &ch && !other.name.empty() && one_interface(ch.name, other.name)) return other.name;
        }
    }
    return {};
}

// The pairs the library offers as devices: those named, or can0,can1 and
// each further pair that exists now.
std::vector<socketcan_device::InterfacePair> devices_named(const socketcan_device::InterfaceNames& names) {
    if (names.named) return names.devices;
    return socketcan_device::default_pairs([](const std::string& name) { return if_nametoindex(name.c_str()) != 0; });
}

}  // namespace

extern "C" {

PELAX_API int32_t PELAX_LibraryInit(int32_t kind) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    if (const int32_t e = pelax::library_init_prologue(lib.initialised.load(), kind, pelax::kNothingForced)) return e;
    const socketcan_device::InterfaceNames names =
        socketcan_device::parse_interface_names(std::getenv("PELAX_SOCKETCAN"));
    lib.names_taken = names.problem.empty();
    if (!lib.names_taken) {
        std::fprintf(
            stderr, "PELAXx64: %s; the device will not open: %s\n", names.problem.c_str(), kRefusedSetting.c_str());
    }
    const std::vector<socketcan_device::InterfacePair> pairs = devices_named(names);
    // A refused setting offers device 0 without interfaces, which will not open.
    const int count = pairs.empty() ? 1 : static_cast<int>(pairs.size());
    for (int k = 0; k < kMaxDevices; ++k) {
        for (int ch = 0; ch < kChannels; ++ch) {
            Channel& channel = lib.devices[k].channels[ch];
            channel.name = k < static_cast<int>(pairs.size()) ? pairs[static_cast<size_t>(k)].channel[ch] : "";
            channel.said.clear();
        }
    }
    lib.device_count.store(count);
    lib.initialised.store(true);
    return 0;
}

PELAX_API int32_t PELAX_OpenDevice(int32_t kind, int32_t device, int32_t reserved) {
    (void)reserved;
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    Device* const d = device_at(lib, device);
    if (const int32_t e =
            pelax::open_device_prologue(state_of(lib, d), kind, device, lib.names_taken, pelax::kNothingForced))
        return e;
    // Does this kernel have CAN sockets at all?
    const int probe = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (probe < 0) return socketcan_device::error_code_for(Step::open_socket, errno);
    close(probe);
    d->open.store(true);
    return 0;
}

PELAX_API int32_t PELAX_ReadBoardInfo(int32_t kind, int32_t device, BoardInfo* info) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    Device* const d = device_at(lib, device);
    if (const int32_t e =
            pelax::device_prologue(state_of(lib, d), kind, device, info != nullptr, pelax::kNothingForced))
        return e;
    *info = socketcan_device::board_info_for(d->channels[0].name, d->channels[1].name,
        socketcan_device::describe_interface, socketcan_device::kernel_version());
    return 0;
}

PELAX_API int32_t PELAX_InitCAN(int32_t kind, int32_t device, int32_t channel, ChannelConfig* config) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::channel_prologue(pelax::Operation::InitCAN, state_of(lib, d), kind, device, channel,
            config != nullptr, pelax::kNothingForced, channel_state(d)))
        return e;
    Channel& ch = d->channels[channel];
    if (ch.name.empty()) return pelax::kErrorNoSuchInterface;
    const std::string other = same_interface_elsewhere(lib, ch);
    if (!other.empty()) {
        std::fprintf(stderr, "PELAXx64: PELAX_SOCKETCAN: '%s' and '%s' are one interface; the channel is refused: %s\n",
            pelax::printable_text(ch.name).c_str(), pelax::printable_text(other).c_str(), kRefusedSetting.c_str());
        return pelax::kErrorBadSetting;
    }
    if (config->baudrate == 0) return pelax::kErrorBitTiming;
    const socketcan_device::LinkFailure failed =
        ch.link.init(netlink, ch.name, config->baudrate, socketcan_device::netlink_sample_point(config->sample_point));
    if (failed) return refuse(ch, failed);
    std::scoped_lock channel_lock(ch.rx, ch.tx);
    ch.state = ChannelState::initialised;
    return 0;
}

PELAX_API int32_t PELAX_OpenCAN(int32_t kind, int32_t device, int32_t channel) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::channel_prologue(pelax::Operation::OpenCAN, state_of(lib, d), kind, device, channel,
            true, pelax::kNothingForced, channel_state(d)))
        return e;
    Channel& ch = d->channels[channel];
    unsigned index = 0;
    if (const socketcan_device::LinkFailure failed = ch.link.open(netlink, ch.name, index)) return refuse(ch, failed);
    std::scoped_lock channel_lock(ch.rx, ch.tx);
    // The link stays up if the socket fails: the close puts it back as found.
    if (const int e = ch.socket.open(index)) return socketcan_device::error_code_for(Step::open_socket, e);
    ch.index = index;
    ch.errors = socketcan_device::ChannelErrors{};
    ch.kernel_pace = socketcan_device::KernelReadingPace{};
    ch.kernel = socketcan_device::KernelErrorReading{};
    ch.state = ChannelState::started;
    return 0;
}

PELAX_API int32_t PELAX_GetReceiveCount(int32_t kind, int32_t device, int32_t channel, uint32_t* count) {
    Library& lib = library();
    std::unique_lock<std::mutex> lock;
    Device* const d = device_at(lib, device);
    const int32_t code = pelax::channel_prologue(pelax::Operation::GetReceiveCount, state_of(lib, d), kind, device,
        channel, count != nullptr, pelax::kNothingForced, channel_state_under(d, &Channel::rx, lock));
    if (count != nullptr) *count = 0;
    if (code != 0) return code;
    Channel& ch = d->channels[channel];
    const int e = ch.socket.fetch(ch.errors);
    if (e != 0 && ch.socket.waiting() == 0) return socketcan_device::error_code_for(Step::use_socket, e);
    *count = static_cast<uint32_t>(ch.socket.waiting());
    return 0;
}

PELAX_API int32_t PELAX_Receive(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result) {
    Library& lib = library();
    if (result != nullptr) *result = 0;
    std::unique_lock<std::mutex> lock;
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::frame_call_prologue(pelax::Operation::Receive, state_of(lib, d), kind, device, channel,
            frame != nullptr && result != nullptr, count, pelax::kNothingForced,
            channel_state_under(d, &Channel::rx, lock)))
        return e;
    Channel& ch = d->channels[channel];
    if (ch.socket.waiting() == 0) {
        if (const int e = ch.socket.fetch(ch.errors)) return socketcan_device::error_code_for(Step::use_socket, e);
    }
    const auto received = ch.socket.pop();
    if (!received) return 0;
    *frame = socketcan_device::to_frame_record(
        received->frame, pelax::time_stamp_since(received->arrived_ns, ch.socket.opened_ns()));
    *result = 1;
    return 0;
}

PELAX_API int32_t PELAX_Transmit(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result) {
    Library& lib = library();
    if (result != nullptr) *result = 0;
    std::unique_lock<std::mutex> lock;
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::frame_call_prologue(pelax::Operation::Transmit, state_of(lib, d), kind, device,
            channel, frame != nullptr && result != nullptr, count, pelax::kNothingForced,
            channel_state_under(d, &Channel::tx, lock)))
        return e;
    Channel& ch = d->channels[channel];
    can_frame out;
    if (!socketcan_device::to_can_frame(*frame, out)) return pelax::kErrorInvalidArgument;
    const int e = ch.socket.send(out);
    if (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS) return 0;  // transmit queue full: not sent
    if (e != 0) return socketcan_device::error_code_for(Step::use_socket, e);
    *result = 1;
    return 0;
}

PELAX_API int32_t PELAX_ReadErrorInfo(int32_t kind, int32_t device, int32_t channel, ErrorInfo* info) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    // The state changes only under control.
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::channel_prologue(pelax::Operation::ReadErrorInfo, state_of(lib, d), kind, device,
            channel, info != nullptr, pelax::kNothingForced, channel_state(d)))
        return e;
    Channel& ch = d->channels[channel];
    const uint64_t now = socketcan_device::read_clocks().monotonic_ns;
    uint64_t news = 0;
    {
        std::lock_guard<std::mutex> rx_lock(ch.rx);
        (void)ch.socket.fetch(ch.errors);  // error frames not yet seen by the receive side
        (void)ch.socket.read_drops(ch.errors);
        news = ch.errors.news();
        if (!ch.kernel_pace.due(now, news)) {  // nothing new since the kernel's last reading
            *info = ch.errors.read(ch.kernel);
            return 0;
        }
    }
    // The kernel is asked without rx held: the receive side goes on meanwhile.
    socketcan_device::LinkStatus link;
    if (const int e = socketcan_device::read_link(ch.name, link))
        return socketcan_device::error_code_for(Step::use_socket, e);
    ch.kernel = link.errors;
    ch.kernel_pace.taken(now, news, ch.kernel);
    std::lock_guard<std::mutex> rx_lock(ch.rx);
    (void)ch.socket.fetch(ch.errors);  // and those that came meanwhile: news for the next reading
    (void)ch.socket.read_drops(ch.errors);
    ch.errors.on_kernel_reading(ch.kernel);
    *info = ch.errors.read(ch.kernel);
    return 0;
}

PELAX_API int32_t PELAX_CloseCAN(int32_t kind, int32_t device, int32_t channel) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::channel_prologue(pelax::Operation::CloseCAN, state_of(lib, d), kind, device, channel,
            true, pelax::kNothingForced, channel_state(d)))
        return e;
    Channel& ch = d->channels[channel];
    close_channel(ch);
    return 0;
}

PELAX_API int32_t PELAX_CloseDevice(int32_t kind, int32_t device) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    Device* const d = device_at(lib, device);
    if (const int32_t e = pelax::device_prologue(state_of(lib, d), kind, device, true, pelax::kNothingForced)) return e;
    close_device(*d);
    return 0;
}

PELAX_API int32_t PELAX_LibraryDeinit(int32_t kind) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.control);
    if (const int32_t e = pelax::library_prologue(state_of(lib, nullptr), kind, pelax::kNothingForced)) return e;
    for (int k = 0; k < lib.device_count.load(); ++k) close_device(lib.devices[k]);
    lib.initialised.store(false);
    return 0;
}

}  // extern "C"
