// The virtual device library: the twelve operations over the bus model,
// driven by the monotonic clock.
//
// Every call validates its arguments and the library state, then runs the
// bus model up to the present under one lock. PELAX_GetReceiveCount, which
// the program calls in a busy loop, answers without the lock while the bus
// model has no event due (poll_view.h).
#define PELAX_BUILDING_LIBRARY 1
#include "device/device_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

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
constexpr int32_t kDevice = pelax::kDeviceIndex;
constexpr int kChannels = pelax::kChannelCount;

using pelax::ChannelState;

struct Channel {
    ChannelState state = ChannelState::closed;
    virtual_device::BitTiming timing{};
    uint64_t started_ns = 0;
    uint64_t taken_since_start = 0;  // frames the transmit queue took
};

// The library's one instance. It is made at the first call of any
// operation, before that call takes the lock: reading the settings and
// opening the logs they name happen then, and no call waits for them.
struct Library {
    Library();

    std::mutex mutex;
    bool initialised = false;
    bool device_open = false;
    Channel channels[kChannels];
    virtual_device::BusModel bus;
    virtual_device::LibrarySettings settings;
    bool settings_taken = true;  // every setting applied; else PELAX_OpenDevice is refused
    virtual_device::CallTrace trace;
    virtual_device::FileLog bus_log;
    uint64_t wall_base_us = 0;  // wall clock at clock zero, for the bus log
    virtual_device::FaultsInCalls faults;
};

virtual_device::PollView poll_view;  // constant-initialised, so the poll needs no guard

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
              std::getenv("PELAX_FAULTS"), std::getenv("PELAX_ECHO_NODE"))),
          faults(settings.faults) {
    const bool well_formed = virtual_device::report_problems(settings, stderr);
    const bool logs_open = virtual_device::open_logs(settings, trace, bus_log, stderr);
    settings_taken = well_formed && logs_open;
    const auto wall_now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    wall_base_us = static_cast<uint64_t>(wall_now) - now_ns() / 1000;
    virtual_device::set_up_bus(settings, bus, bus_log, wall_base_us);
}

// Makes the lock-free poll agree with the model; called before every unlock.
void publish(Library& lib) {
    const bool may_skip_lock = !lib.trace.is_open() && !lib.faults.forces(Operation::GetReceiveCount);
    virtual_device::PollView::Channel channels[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
        channels[ch].waiting = static_cast<uint32_t>(lib.bus.receive_waiting(ch));
        channels[ch].answers_without_lock = may_skip_lock && !lib.faults.delivers_late(ch) && lib.initialised &&
                                            lib.device_open && lib.channels[ch].state == ChannelState::started;
    }
    poll_view.publish(channels, lib.bus.next_event_ns());
}

// The common entry of every operation: the lock, the clock, the checks.
class Call {
public:
    Call(Operation op, std::initializer_list<int32_t> args) : lib_(library()), lock_(lib_.mutex), op_(op) {
        for (int32_t a : args) args_[arg_count_++] = a;
        now_ = now_ns();
        lib_.bus.advance_to(now_);
    }
    ~Call() { publish(lib_); }

    Library& lib() { return lib_; }
    uint64_t now() const { return now_; }

    pelax::LibraryState state() const { return {lib_.initialised, lib_.device_open}; }
    // The call's forced result on a channel (-1: none), 0 for none.
    auto forced() const {
        return [this](int channel) { return lib_.faults.forced(op_, channel); };
    }
    auto channel_state() const {
        return [this](int channel) { return lib_.channels[channel].state; };
    }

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
    void trace(int32_t result, const std::string& detail) {
        std::string text = virtual_device::operation_name(op_);
        text += '(';
        for (int i = 0; i < arg_count_; ++i) {
            if (i > 0) text += ',';
            text += std::to_string(args_[i]);
        }
        text += ") = " + std::to_string(result);
        if (!detail.empty()) text += " " + detail;
        lib_.trace.call(now_, thread_number(), text);
    }

    Library& lib_;
    std::lock_guard<std::mutex> lock_;
    Operation op_;
    int32_t args_[4] = {};
    int arg_count_ = 0;
    uint64_t now_ = 0;
};

bool valid_channel(int32_t channel) { return channel >= 0 && channel < kChannels; }

void stop_channel(Library& lib, int channel, uint64_t now) {
    if (lib.channels[channel].state == ChannelState::started) lib.bus.stop(channel, now);
    lib.channels[channel].state = ChannelState::closed;
}

void close_device(Library& lib, uint64_t now) {
    for (int ch = 0; ch < kChannels; ++ch) stop_channel(lib, ch, now);
    lib.device_open = false;
}

// At a close, everything the logs hold is written out before the call
// returns: a program that closes and then ends by a signal (which runs no
// destructor) leaves the whole trace and bus log. Both stay open, so that
// a call after this one is still seen.
void write_out_logs(Library& lib) {
    lib.trace.flush();
    lib.bus_log.flush();
    lib.bus_log.report_losses();
}

// The virtual board.
constexpr uint16_t kHardwareVersion = 0x0100;
constexpr uint16_t kFirmwareVersion = 0x0102;
constexpr uint16_t kDriverVersion = 0x0100;
constexpr uint16_t kInterfaceVersion = 0x0100;
constexpr char kSerialNumber[] = "VCAN0000000001";
constexpr char kHardwareType[] = "Virtual CAN bus, 2 channels";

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
    lib.device_open = true;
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
    std::memcpy(info->str_Serial_Num, kSerialNumber, sizeof kSerialNumber);
    std::memcpy(info->str_hw_Type, kHardwareType, sizeof kHardwareType);
    return call.done(0);
}

PELAX_API int32_t PELAX_InitCAN(int32_t kind, int32_t device, int32_t channel, ChannelConfig* config) {
    Call call(Operation::InitCAN, {kind, device, channel});
    Library& lib = call.lib();
    if (const int32_t e = pelax::channel_prologue(Operation::InitCAN, call.state(), kind, device, channel,
            config != nullptr, call.forced(), call.channel_state()))
        return call.done(e);
    Channel& ch = lib.channels[channel];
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
    Library& lib = call.lib();
    if (const int32_t e = pelax::channel_prologue(
            Operation::OpenCAN, call.state(), kind, device, channel, true, call.forced(), call.channel_state()))
        return call.done(e);
    Channel& ch = lib.channels[channel];
    lib.bus.start(channel, ch.timing.bit_time_ns, call.now());
    ch.started_ns = call.now();
    ch.taken_since_start = 0;
    ch.state = ChannelState::started;
    return call.done(0);
}

PELAX_API int32_t PELAX_GetReceiveCount(int32_t kind, int32_t device, int32_t channel, uint32_t* count) {
    if (kind == kKind && device == kDevice && valid_channel(channel) && count != nullptr) {
        if (const auto waiting = poll_view.answer(channel, now_ns)) {
            *count = *waiting;
            return 0;
        }
    }
    Call call(Operation::GetReceiveCount, {kind, device, channel});
    Library& lib = call.lib();
    const int32_t result = pelax::channel_prologue(Operation::GetReceiveCount, call.state(), kind, device, channel,
        count != nullptr, call.forced(), call.channel_state());
    if (count == nullptr) return call.done(result);
    *count = result == 0 ? static_cast<uint32_t>(lib.faults.frames_waiting(lib.bus, channel, call.now())) : 0;
    if (result == 0 && *count == 0 && kind == kKind && device == kDevice) {
        lib.trace.empty_poll(call.now(), thread_number(), channel);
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
    const auto received = lib.faults.take_frame(lib.bus, channel, call.now());
    if (!received) return call.done(0, [] { return std::string("result=0"); });
    *frame = virtual_device::record_from_frame(*received, lib.channels[channel].started_ns);
    *result = 1;
    return call.done(0, [&] {
        return "result=1 " + can::candump_line(lib.wall_base_us + received->time_ns / 1000, channel, received->frame);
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
    Channel& sender = lib.channels[channel];
    const bool accepted = !lib.faults.transmit_stalled(channel, sender.taken_since_start) &&
                          lib.bus.enqueue(channel, can_frame, call.now());
    if (accepted) ++sender.taken_since_start;
    *result = accepted ? 1 : 0;
    return call.done(0, [&] {
        return std::string(accepted ? "result=1 " : "result=0 ") +
               can::candump_line(lib.wall_base_us + call.now() / 1000, channel, can_frame);
    });
}

PELAX_API int32_t PELAX_ReadErrorInfo(int32_t kind, int32_t device, int32_t channel, ErrorInfo* info) {
    Call call(Operation::ReadErrorInfo, {kind, device, channel});
    Library& lib = call.lib();
    if (const int32_t e = pelax::channel_prologue(Operation::ReadErrorInfo, call.state(), kind, device, channel,
            info != nullptr, call.forced(), call.channel_state()))
        return call.done(e);
    const virtual_device::ErrorCounters& counters = lib.bus.counters(channel);
    *info = lib.faults.reported(channel,
        virtual_device::error_info_of(
            counters, lib.bus.last_error(channel), lib.bus.overruns(channel), lib.bus.bus_off_count(channel)),
        call.now() - std::min(call.now(), lib.channels[channel].started_ns));
    return call.done(0, [&] {
        return "tec=" + std::to_string(info->send_error) + " rec=" + std::to_string(info->receive_error) +
               " state=" + std::to_string(info->error_state);
    });
}

PELAX_API int32_t PELAX_CloseCAN(int32_t kind, int32_t device, int32_t channel) {
    Call call(Operation::CloseCAN, {kind, device, channel});
    Library& lib = call.lib();
    if (const int32_t e = pelax::channel_prologue(
            Operation::CloseCAN, call.state(), kind, device, channel, true, call.forced(), call.channel_state()))
        return call.done(e);
    stop_channel(lib, channel, call.now());
    return call.done(0);
}

PELAX_API int32_t PELAX_CloseDevice(int32_t kind, int32_t device) {
    Call call(Operation::CloseDevice, {kind, device});
    Library& lib = call.lib();
    if (const int32_t e = pelax::device_prologue(call.state(), kind, device, true, call.forced())) return call.done(e);
    close_device(lib, call.now());
    const int32_t result = call.done(0);
    write_out_logs(lib);
    return result;
}

PELAX_API int32_t PELAX_LibraryDeinit(int32_t kind) {
    Call call(Operation::LibraryDeinit, {kind});
    Library& lib = call.lib();
    if (const int32_t e = pelax::library_prologue(call.state(), kind, call.forced())) return call.done(e);
    close_device(lib, call.now());
    lib.initialised = false;
    const int32_t result = call.done(0);
    write_out_logs(lib);
    return result;
}

}  // extern "C"
