// The virtual device library: the twelve operations over the bus model,
// driven by the monotonic clock. It offers PELAX_VIRTUAL_DEVICES devices
// (library_settings.h), each two channels on a bus model of its own, with
// its own faults and serial number.
//
// Every call validates its arguments and the library state, then runs the
// bus model of the device it addresses up to the present under that
// device's lock, so that devices used from threads of their own do not wait
// for each other (LibraryInit and LibraryDeinit hold the library alone and
// run every device's). A
// bus that no call addresses for a while is run up to the present at the
// next one, so frames on it complete at their own times all the same.
// PELAX_GetReceiveCount, which the program calls in a busy loop, answers
// without a lock while the device's bus model has no event due
// (poll_view.h).
#define PELAX_BUILDING_LIBRARY 1
#include "device/device_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <vector>

#include "virtual_device/bit_timing.h"
#include "virtual_device/bus_model.h"
#include "device/call_prologue.h"
#include "device/error_codes.h"
#include "device/printable_text.h"
#include "can/candump_log.h"
#include "can/frame_record.h"
#include "virtual_device/call_trace.h"
#include "virtual_device/frame_records.h"
#include "virtual_device/library_settings.h"
#include "virtual_device/library_setup.h"
#include "virtual_device/poll_view.h"

namespace {

using virtual_device::Operation;

constexpr int32_t kKind = pelax::kKindCode;
constexpr int kChannels = pelax::kChannelCount;
constexpr int kMaxDevices = virtual_device::kMaxVirtualDevices;

using pelax::ChannelState;

struct Channel {
    ChannelState state = ChannelState::closed;
    virtual_device::BitTiming timing{};
    uint64_t started_ns = 0;
    uint64_t taken_since_start = 0;  // frames the transmit queue took
};

// One device: two channels on a bus of its own.
struct Device {
    explicit Device(const virtual_device::Faults& faults) : faults(faults) {}

    std::mutex mutex;  // a call on the device holds it, so that devices run on their own
    bool open = false;
    Channel channels[kChannels];
    virtual_device::BusModel bus;
    virtual_device::FaultsInCalls faults;
};

// The library's one instance. It is made at the first call of any
// operation, before that call takes the lock: reading the settings and
// opening the logs they name happen then, and no call waits for them.
struct Library {
    Library();

    // A call on a device holds it shared (and its device's lock); the
    // library's own operations, which run every device, hold it alone.
    std::shared_mutex state_mutex;
    std::mutex trace_mutex;  // the trace is one for every device
    bool initialised = false;
    virtual_device::LibrarySettings settings;
    bool settings_taken = true;  // every setting applied; else PELAX_OpenDevice is refused
    virtual_device::CallTrace trace;
    virtual_device::FileLog bus_log;
    uint64_t wall_base_us = 0;                     // wall clock at clock zero, for the bus log
    std::vector<std::unique_ptr<Device>> devices;  // made with the library, never changed

    int device_count() const { return static_cast<int>(devices.size()); }
    // The device of that index, or nullptr for one the library does not offer.
    Device* device(int32_t index) {
        return pelax::device_offered(index, device_count()) ? devices[static_cast<size_t>(index)].get() : nullptr;
    }
};

// Per device; constant-initialised, so the poll needs no guard.
virtual_device::PollView poll_views[kMaxDevices];

Library& library() {
    static Library instance;
    return instance;
}

const std::chrono::steady_clock::time_point clock_zero = std::chrono::steady_clock::now();

uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - clock_zero).count());
}

int thread_number() {
    static std::atomic<int> next{1};
    thread_local const int number = next.fetch_add(1);
    return number;
}

Library::Library()
        : settings(virtual_device::parse_library_settings(std::getenv("PELAX_TRACE"), std::getenv("PELAX_BUS_LOG"),
              std::getenv("PELAX_FAULTS"), std::getenv("PELAX_ECHO_NODE"), std::getenv("PELAX_VIRTUAL_DEVICES"))) {
    const bool well_formed = virtual_device::report_problems(settings, stderr);
    const bool logs_open = virtual_device::open_logs(settings, trace, bus_log, stderr);
    settings_taken = well_formed && logs_open;
    const auto wall_now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    wall_base_us = static_cast<uint64_t>(wall_now) - now_ns() / 1000;
    for (int k = 0; k < settings.devices; ++k) {
        devices.push_back(std::make_unique<Device>(settings.faults[static_cast<size_t>(k)]));
        virtual_device::set_up_bus(settings, devices.back()->bus, bus_log, wall_base_us, k);
    }
}

// Makes the device's lock-free poll agree with its model; called before
// every unlock for each device the call ran.
void publish(Library& lib, int index) {
    Device& device = *lib.devices[static_cast<size_t>(index)];
    const bool may_skip_lock = !lib.trace.is_open() && !device.faults.forces(Operation::GetReceiveCount);
    virtual_device::PollView::Channel channels[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
        channels[ch].waiting = static_cast<uint32_t>(device.bus.receive_waiting(ch));
        channels[ch].answers_without_lock = may_skip_lock && !device.faults.delivers_late(ch) && lib.initialised &&
                                            device.open && device.channels[ch].state == ChannelState::started;
    }
    poll_views[index].publish(channels, device.bus.next_event_ns());
}

// The library's own operations (LibraryInit, LibraryDeinit) take no device
// and run every device's bus.
bool addresses_a_device(Operation op) { return op != Operation::LibraryInit && op != Operation::LibraryDeinit; }

// The common entry of every operation: the lock, the clock, the checks.
// args: the call's integer arguments, the kind first and then, for an
// operation on a device, the device's index.
class Call {
public:
    Call(Operation op, std::initializer_list<int32_t> args) : lib_(library()), op_(op) {
        for (int32_t a : args) args_[arg_count_++] = a;
        if (addresses_a_device(op)) {
            shared_ = std::shared_lock(lib_.state_mutex);
            index_ = args_[1];
            device_ = lib_.device(index_);
            if (device_ != nullptr) device_lock_ = std::unique_lock(device_->mutex);
        } else {
            alone_ = std::unique_lock(lib_.state_mutex);
        }
        now_ = now_ns();
        for_each_device_run([this](Device& d, int) { d.bus.advance_to(now_); });
    }
    ~Call() {
        for_each_device_run([this](Device&, int index) { publish(lib_, index); });
    }

    Library& lib() { return lib_; }
    uint64_t now() const { return now_; }
    // The device addressed; only after a prologue that checked its index.
    Device& device() const { return *device_; }
    int device_index() const { return index_; }

    pelax::LibraryState state() const {
        return {lib_.initialised, lib_.device_count(), device_ != nullptr && device_->open};
    }
    // The call's forced result on a channel (-1: none), 0 for none. The
    // library's own operations take theirs from device 0's faults.
    auto forced() const {
        return [this](int channel) {
            const Device& d = device_ != nullptr ? *device_ : *lib_.devices[0];
            return d.faults.forced(op_, channel);
        };
    }
    auto channel_state() const {
        return [this](int channel) { return device_->channels[channel].state; };
    }
    // N of "canN" for the device's channel in the trace.
    int log_channel(int channel) const { return virtual_device::log_channel(index_, channel, lib_.device_count()); }

    bool tracing() const { return lib_.trace.is_open(); }

    // Ends the call with result; detail() is asked for only when tracing.
    template <class Detail>
    int32_t done(int32_t result, Detail&& detail) {
        if (tracing()) trace(result, detail());
        return result;
    }
    int32_t done(int32_t result) {
        if (tracing()) trace(result, {});
        return result;
    }

private:
    // The device addressed, or every device for the library's own operations;
    // nothing for an index not offered.
    template <class Run>
    void for_each_device_run(Run&& run) {
        if (device_ != nullptr) {
            run(*device_, index_);
        } else if (!addresses_a_device(op_)) {
            for (int k = 0; k < lib_.device_count(); ++k) run(*lib_.devices[static_cast<size_t>(k)], k);
        }
    }

    void trace(int32_t result, const std::string& detail) {
        std::string text = virtual_device::operation_name(op_);
        text += '(';
        for (int i = 0; i < arg_count_; ++i) {
            if (i > 0) text += ',';
            text += std::to_string(args_[i]);
        }
        text += ") = " + std::to_string(result);
        if (!detail.empty()) text += " " + detail;
        const std::lock_guard<std::mutex> hold(lib_.trace_mutex);
        lib_.trace.call(now_, thread_number(), text);
    }

    Library& lib_;
    std::shared_lock<std::shared_mutex> shared_;  // a call on a device
    std::unique_lock<std::shared_mutex> alone_;   // the library's own operations
    std::unique_lock<std::mutex> device_lock_;    // released first, then the library's
    Operation op_;
    int32_t args_[4] = {};
    int arg_count_ = 0;
    uint64_t now_ = 0;
    int32_t index_ = 0;
    Device* device_ = nullptr;
};

bool valid_channel(int32_t channel) { return channel >= 0 && channel < kChannels; }

void stop_channel(Device& device, int channel, uint64_t now) {
    if (device.channels[channel].state == ChannelState::started) device.bus.stop(channel, now);
    device.channels[channel].state = ChannelState::closed;
}

void close_device(Device& device, uint64_t now) {
    for (int ch = 0; ch < kChannels; ++ch) stop_channel(device, ch, now);
    device.open = false;
}

// At a close, everything the logs hold is written out before the call
// returns: a program that closes and then ends by a signal (which runs no
// destructor) leaves the whole trace and bus log. Both stay open, so that
// a call after this one is still seen.
void write_out_logs(Library& lib) {
    {
        const std::lock_guard<std::mutex> hold(lib.trace_mutex);
        lib.trace.flush();
    }
    lib.bus_log.flush();
    lib.bus_log.report_losses();
}

// The virtual board.
constexpr uint16_t kHardwareVersion = 0x0100;
constexpr uint16_t kFirmwareVersion = 0x0102;
constexpr uint16_t kDriverVersion = 0x0100;
constexpr uint16_t kInterfaceVersion = 0x0100;
constexpr char kHardwareType[] = "Virtual CAN bus, 2 channels";

// Device K's serial: VCAN and K + 1 in ten digits, VCAN0000000001 for
// device 0.
std::string serial_number(int device) {
    char text[32];
    std::snprintf(text, sizeof text, "VCAN%010d", device + 1);
    return text;
}

// Device 0's channels are can0 and can1, as a device without names of its
// own says; every other device names its channels as the logs do.
std::string hardware_type(int device, int devices) {
    if (device == 0) return kHardwareType;
    return std::string(kHardwareType) + ": can" + std::to_string(virtual_device::log_channel(device, 0, devices)) +
           ", can" + std::to_string(virtual_device::log_channel(device, 1, devices));
}

}  // namespace

extern "C" {

PELAX_API int32_t PELAX_LibraryInit(int32_t kind) {
    Call call(Operation::LibraryInit, {kind});
    Library& lib = call.lib();
    if (const int32_t e = pelax::library_init_prologue(lib.initialised, kind, call.forced())) return call.done(e);
    lib.initialised = true;
    return call.done(0);
}

PELAX_API int32_t PELAX_OpenDevice(int32_t kind, int32_t device, int32_t reserved) {
    Call call(Operation::OpenDevice, {kind, device, reserved});
    Library& lib = call.lib();
    if (const int32_t e = pelax::open_device_prologue(call.state(), kind, device, lib.settings_taken, call.forced()))
        return call.done(e);
    call.device().open = true;
    return call.done(0);
}

PELAX_API int32_t PELAX_ReadBoardInfo(int32_t kind, int32_t device, BoardInfo* info) {
    Call call(Operation::ReadBoardInfo, {kind, device});
    if (const int32_t e = pelax::device_prologue(call.state(), kind, device, info != nullptr, call.forced()))
        return call.done(e);
    std::memset(info, 0, sizeof *info);
    info->hw_Version = kHardwareVersion;
    info->fw_Version = kFirmwareVersion;
    info->dr_Version = kDriverVersion;
    info->in_Version = kInterfaceVersion;
    info->irq_Num = 0;
    info->can_Num = kChannels;
    const std::string serial = serial_number(call.device_index());
    const std::string type = hardware_type(call.device_index(), call.lib().device_count());
    std::memcpy(info->str_Serial_Num, serial.data(), std::min(serial.size(), sizeof info->str_Serial_Num));
    std::memcpy(info->str_hw_Type, type.data(), std::min(type.size(), sizeof info->str_hw_Type));
    return call.done(0);
}

PELAX_API int32_t PELAX_InitCAN(int32_t kind, int32_t device, int32_t channel, ChannelConfig* config) {
    Call call(Operation::InitCAN, {kind, device, channel});
    if (const int32_t e = pelax::channel_prologue(Operation::InitCAN, call.state(), kind, device, channel,
            config != nullptr, call.forced(), call.channel_state()))
        return call.done(e);
    Channel& ch = call.device().channels[channel];
    const uint32_t bitrate = config->baudrate;
    const double sample_point = config->sample_point;
    const virtual_device::BitTimingChoice choice = virtual_device::choose_bit_timing(bitrate, sample_point);
    const auto asked = [&] {
        return "baudrate=" + std::to_string(bitrate) + " sample_point=" + std::to_string(sample_point);
    };
    if (!choice.timing)
        return call.done(pelax::kErrorBitTiming, [&] { return asked() + " refused: " + choice.refusal; });
    const virtual_device::BitTiming& timing = *choice.timing;
    ch.timing = timing;
    ch.state = ChannelState::initialised;
    return call.done(0, [&] {
        return asked() + " brp=" + std::to_string(timing.brp) + " tseg1=" + std::to_string(timing.tseg1) +
               " tseg2=" + std::to_string(timing.tseg2) + " sjw=" + std::to_string(timing.sjw);
    });
}

PELAX_API int32_t PELAX_OpenCAN(int32_t kind, int32_t device, int32_t channel) {
    Call call(Operation::OpenCAN, {kind, device, channel});
    if (const int32_t e = pelax::channel_prologue(
            Operation::OpenCAN, call.state(), kind, device, channel, true, call.forced(), call.channel_state()))
        return call.done(e);
    Device& d = call.device();
    Channel& ch = d.channels[channel];
    d.bus.start(channel, ch.timing.bit_time_ns, call.now());
    ch.started_ns = call.now();
    ch.taken_since_start = 0;
    ch.state = ChannelState::started;
    return call.done(0);
}

PELAX_API int32_t PELAX_GetReceiveCount(int32_t kind, int32_t device, int32_t channel, uint32_t* count) {
    if (kind == kKind && device >= 0 && device < kMaxDevices && valid_channel(channel) && count != nullptr) {
        if (const auto waiting = poll_views[device].answer(channel, now_ns)) {
            *count = *waiting;
            return 0;
        }
    }
    Call call(Operation::GetReceiveCount, {kind, device, channel});
    Library& lib = call.lib();
    const int32_t result = pelax::channel_prologue(Operation::GetReceiveCount, call.state(), kind, device, channel,
        count != nullptr, call.forced(), call.channel_state());
    if (count == nullptr) return call.done(result);
    if (result != 0) {
        *count = 0;
        return call.done(result, [] { return std::string("count=0"); });
    }
    Device& d = call.device();
    *count = static_cast<uint32_t>(d.faults.frames_waiting(d.bus, channel, call.now()));
    if (*count == 0) {
        const std::lock_guard<std::mutex> hold(lib.trace_mutex);
        lib.trace.empty_poll(call.now(), thread_number(), device, channel);
        return result;
    }
    return call.done(result, [&] { return "count=" + std::to_string(*count); });
}

PELAX_API int32_t PELAX_Receive(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result) {
    Call call(Operation::Receive, {kind, device, channel, count});
    Library& lib = call.lib();
    if (result != nullptr) *result = 0;
    if (const int32_t e = pelax::frame_call_prologue(Operation::Receive, call.state(), kind, device, channel,
            frame != nullptr && result != nullptr, count, call.forced(), call.channel_state()))
        return call.done(e);
    Device& d = call.device();
    const auto received = d.faults.take_frame(d.bus, channel, call.now());
    if (!received) return call.done(0, [] { return std::string("result=0"); });
    *frame = virtual_device::record_from_frame(*received, d.channels[channel].started_ns);
    *result = 1;
    return call.done(0, [&] {
        return "result=1 " + can::candump_line(lib.wall_base_us + received->time_ns / 1000, call.log_channel(channel),
                                 received->frame);
    });
}

PELAX_API int32_t PELAX_Transmit(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result) {
    Call call(Operation::Transmit, {kind, device, channel, count});
    Library& lib = call.lib();
    if (result != nullptr) *result = 0;
    if (const int32_t e = pelax::frame_call_prologue(Operation::Transmit, call.state(), kind, device, channel,
            frame != nullptr && result != nullptr, count, call.forced(), call.channel_state()))
        return call.done(e);
    const std::optional<virtual_device::CanFrame> asked = can::frame_of_record(*frame);
    if (!asked) return call.done(pelax::kErrorInvalidArgument);
    const virtual_device::CanFrame& can_frame = *asked;
    Device& d = call.device();
    Channel& sender = d.channels[channel];
    const bool accepted =
        !d.faults.transmit_stalled(channel, sender.taken_since_start) && d.bus.enqueue(channel, can_frame, call.now());
    if (accepted) ++sender.taken_since_start;
    *result = accepted ? 1 : 0;
    return call.done(0, [&] {
        return std::string(accepted ? "result=1 " : "result=0 ") +
               can::candump_line(lib.wall_base_us + call.now() / 1000, call.log_channel(channel), can_frame);
    });
}

PELAX_API int32_t PELAX_ReadErrorInfo(int32_t kind, int32_t device, int32_t channel, ErrorInfo* info) {
    Call call(Operation::ReadErrorInfo, {kind, device, channel});
    if (const int32_t e = pelax::channel_prologue(Operation::ReadErrorInfo, call.state(), kind, device, channel,
            info != nullptr, call.forced(), call.channel_state()))
        return call.done(e);
    Device& d = call.device();
    const virtual_device::ErrorCounters& counters = d.bus.counters(channel);
    *info = d.faults.reported(channel,
        virtual_device::error_info_of(
            counters, d.bus.last_error(channel), d.bus.overruns(channel), d.bus.bus_off_count(channel)),
        call.now() - std::min(call.now(), d.channels[channel].started_ns));
    return call.done(0, [&] {
        return "tec=" + std::to_string(info->send_error) + " rec=" + std::to_string(info->receive_error) +
               " state=" + std::to_string(info->error_state);
    });
}

PELAX_API int32_t PELAX_CloseCAN(int32_t kind, int32_t device, int32_t channel) {
    Call call(Operation::CloseCAN, {kind, device, channel});
    if (const int32_t e = pelax::channel_prologue(
            Operation::CloseCAN, call.state(), kind, device, channel, true, call.forced(), call.channel_state()))
        return call.done(e);
    stop_channel(call.device(), channel, call.now());
    return call.done(0);
}

PELAX_API int32_t PELAX_CloseDevice(int32_t kind, int32_t device) {
    Call call(Operation::CloseDevice, {kind, device});
    Library& lib = call.lib();
    if (const int32_t e = pelax::device_prologue(call.state(), kind, device, true, call.forced())) return call.done(e);
    close_device(call.device(), call.now());
    const int32_t result = call.done(0);
    write_out_logs(lib);
    return result;
}

PELAX_API int32_t PELAX_LibraryDeinit(int32_t kind) {
    Call call(Operation::LibraryDeinit, {kind});
    Library& lib = call.lib();
    if (const int32_t e = pelax::library_prologue(call.state(), kind, call.forced())) return call.done(e);
    for (const auto& d : lib.devices) close_device(*d, call.now());
    lib.initialised = false;
    const int32_t result = call.done(0);
    write_out_logs(lib);
    return result;
}

}  // extern "C"
