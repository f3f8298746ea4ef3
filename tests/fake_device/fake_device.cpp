/*
 * Answers the device library's C calls from one in-memory state that the tests set up and inspect.
 * Each PELAX_ function takes the mutex and passes its integer arguments to enter(), which logs the
 * call and picks a scripted result or the code the contract gives for the current state. Only a
 * contract code of 0 moves that state on, so later calls are judged by what earlier ones achieved.
 * The functions that count, receive, transmit or read errors then fill their outputs from
 * per-channel counters and scripts. Setup and inspection functions take the same mutex, so tests
 * may use them while other threads make calls.
 */
#include "fake_device.h"

#include <cstring>

#include "can/frame_record.h"
#include "device/call_prologue.h"
#include <map>
#include <mutex>
#include <utility>

namespace fake_device {

namespace {

// A sequence of values handed out one per call, which then stays on its last one. With {0, 3},
// successive takes give 0, 3, 3, 3.
struct Script {
    std::vector<int32_t> values;
    size_t next = 0;

    // The fallback serves only an empty script. next stops at values.size(), so the index never
    // leaves the vector however often a script is read.
    int32_t take(int32_t fallback) {
        if (values.empty()) return fallback;
        const int32_t value = values[next < values.size() ? next : values.size() - 1];
        if (next < values.size()) ++next;
        return value;
    }
};

// What the calls made of the library, device and channels, as every device
// library keeps it: a call out of turn gets the contract's code.
struct DeviceContract {
    bool open = false;
    pelax::ChannelState channel[2] = {pelax::ChannelState::closed, pelax::ChannelState::closed};
};

struct Contract {
    bool initialised = false;
    // One device exists from the start, so code that names device 0 works without
    // set_device_count().
    std::vector<DeviceContract> devices = std::vector<DeviceContract>(1);

    int count() const { return static_cast<int>(devices.size()); }
    // The device addressed, or nullptr for an index not offered.
    DeviceContract* device(int32_t index) {
        return pelax::device_offered(index, count()) ? &devices[static_cast<size_t>(index)] : nullptr;
    }
};

struct State {
    // Keyed by operation and channel, where kAnyChannel stands for a result that holds on all
    // channels. An absent key means the contract decides, which differs from a stored 0.
    std::map<std::pair<Op, int>, int32_t> results;
    Contract contract;
    BoardInfo board{};
    // The per-channel arrays here have two entries, so valid_channel() has to hold before a
    // channel number from a call indexes them.
    uint32_t waiting[2] = {0, 0};
    Script receive_words[2];
    Script transmit_words[2];
    Script send_errors[2];
    std::vector<FrameRecord> sent[2];
    std::vector<Call> calls;
};

// Guards all of state. It is not recursive: the helpers in this namespace that touch state expect
// the caller to hold it, and a function that holds it must not call one of the public functions
// that lock it.
std::mutex mutex;
State state;

bool valid_channel(int32_t channel) { return channel == 0 || channel == 1; }

// The contract's code for the call (device/call_prologue.h; the fake forces
// nothing: a scripted result replaces the whole call); the state it leaves
// when it succeeds.
int32_t contract_code(Op op, const std::vector<int32_t>& args, bool pointers_ok) {
    Contract& c = state.contract;
    // The library-wide calls pass only the kind, so there is no args[1] to read. For them, and for
    // an index not offered, device stays null and the open flag below is false.
    const DeviceContract* device = args.size() > 1 ? c.device(args[1]) : nullptr;
    const pelax::LibraryState lib{c.initialised, c.count(), device != nullptr && device->open};
    // Reads through device without a null check, so it may be called only for a device that is
    // offered.
    const auto channel_state = [device](int channel) { return device->channel[channel]; };
    const auto nothing = pelax::kNothingForced;
    const int32_t kind = args[0];
    switch (op) {
        case Op::LibraryInit: return pelax::library_init_prologue(c.initialised, kind, nothing);
        case Op::LibraryDeinit: return pelax::library_prologue(lib, kind, nothing);
        case Op::OpenDevice: return pelax::open_device_prologue(lib, kind, args[1], true, nothing);
        case Op::ReadBoardInfo:
        case Op::CloseDevice: return pelax::device_prologue(lib, kind, args[1], pointers_ok, nothing);
        case Op::Receive:
        case Op::Transmit:
            return pelax::frame_call_prologue(
                op, lib, kind, args[1], args[2], pointers_ok, args[3], nothing, channel_state);
        default: return pelax::channel_prologue(op, lib, kind, args[1], args[2], pointers_ok, nothing, channel_state);
    }
}

// Assigning a fresh value closes both channels along with the device, so a device opened again
// starts with no channel state from before.
void close(DeviceContract& device) { device = DeviceContract{}; }

// Only after the contract's code was 0: the device addressed is offered.
void take_effect(Op op, const std::vector<int32_t>& args) {
    Contract& c = state.contract;
    switch (op) {
        case Op::LibraryInit: c.initialised = true; break;
        case Op::OpenDevice: c.device(args[1])->open = true; break;
        case Op::InitCAN: c.device(args[1])->channel[args[2]] = pelax::ChannelState::initialised; break;
        case Op::OpenCAN: c.device(args[1])->channel[args[2]] = pelax::ChannelState::started; break;
        case Op::CloseCAN: c.device(args[1])->channel[args[2]] = pelax::ChannelState::closed; break;
        case Op::CloseDevice: close(*c.device(args[1])); break;
        case Op::LibraryDeinit:
            // Deinitialising closes all devices and their channels too, so a later LibraryInit
            // does not find one still open.
            for (DeviceContract& device : c.devices) close(device);
            c.initialised = false;
            break;
        default: break;
    }
}

// Logs the call and returns its scripted result, or else the contract's.
int32_t enter(Op op, std::vector<int32_t> args, int channel = kAnyChannel, bool pointers_ok = true) {
    // Logged before any result is chosen, so refused calls appear in the log too. The arguments
    // are copied because the contract still needs them below.
    state.calls.push_back({op, args, std::this_thread::get_id()});
    // A result for this very channel wins over one for all channels. With Transmit set to 5 on any
    // channel and 0 on channel 1, channel 0 gets 5 and channel 1 gets 0.
    auto found = state.results.find({op, channel});
    if (found == state.results.end()) found = state.results.find({op, kAnyChannel});
    if (found != state.results.end()) return found->second;
    const int32_t code = contract_code(op, args, pointers_ok);
    if (code == 0) take_effect(op, args);
    return code;
}

}  // namespace

const char* name(Op op) {
    // sizeof counts the terminating null, so this skips 7 - 1 = 6 characters. It relies on the
    // operation name starting with that prefix.
    return pelax::operation_name(op) + sizeof "PELAX_" - 1;  // the name without its prefix
}

void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    state = State{};
}

void set_device_count(int devices) {
    std::lock_guard<std::mutex> lock(mutex);
    // Replaces the whole list, so devices opened before are closed again. Scripts, waiting frames
    // and the log stay.
    state.contract.devices.assign(static_cast<size_t>(devices), DeviceContract{});
}

void open_device() {
    std::lock_guard<std::mutex> lock(mutex);
    // Indexes device 0 directly, so at least one device must be offered; the same holds for
    // start_channels().
    state.contract.initialised = state.contract.devices[0].open = true;
}

void start_channels() {
    std::lock_guard<std::mutex> lock(mutex);
    DeviceContract& device = state.contract.devices[0];
    state.contract.initialised = device.open = true;
    device.channel[0] = device.channel[1] = pelax::ChannelState::started;
}

void set_result(Op op, int32_t result, int channel) {
    std::lock_guard<std::mutex> lock(mutex);
    state.results[{op, channel}] = result;
}

void set_board_info(const BoardInfo& info) {
    std::lock_guard<std::mutex> lock(mutex);
    state.board = info;
}

void add_waiting_frames(int channel, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    state.waiting[channel] += n;
}

uint32_t waiting_frames(int channel) {
    std::lock_guard<std::mutex> lock(mutex);
    return state.waiting[channel];
}

void script_receive_words(int channel, std::vector<int32_t> words) {
    std::lock_guard<std::mutex> lock(mutex);
    // A new script replaces the old one and starts at its first value, however far the old one had
    // been read.
    state.receive_words[channel] = Script{std::move(words)};
}

void script_transmit_words(int channel, std::vector<int32_t> words) {
    std::lock_guard<std::mutex> lock(mutex);
    state.transmit_words[channel] = Script{std::move(words)};
}

void script_send_errors(int channel, std::vector<uint8_t> readings) {
    std::lock_guard<std::mutex> lock(mutex);
    // The readings are widened to fit Script. PELAX_ReadErrorInfo narrows them back without loss,
    // since they began as uint8_t.
    state.send_errors[channel] = Script{std::vector<int32_t>(readings.begin(), readings.end())};
}

std::vector<FrameRecord> transmitted(int channel) {
    std::lock_guard<std::mutex> lock(mutex);
    return state.sent[channel];
}

std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return state.calls;
}

std::vector<std::string> call_names() {
    std::vector<std::string> names;
    // calls() takes the lock and returns a copy, so this function must not lock the mutex itself,
    // and the text is built without holding up other threads. An entry reads like
    // OpenDevice(1,0,0).
    for (const Call& call : calls()) {
        std::string text = name(call.op);
        text += '(';
        for (size_t i = 0; i < call.args.size(); ++i) {
            if (i != 0) text += ',';
            text += std::to_string(call.args[i]);
        }
        names.push_back(text + ')');
    }
    return names;
}

}  // namespace fake_device

using fake_device::enter;
using fake_device::mutex;
using fake_device::Op;
using fake_device::state;

extern "C" {

int32_t PELAX_LibraryInit(int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::LibraryInit, {kind});
}

int32_t PELAX_OpenDevice(int32_t kind, int32_t device, int32_t reserved) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::OpenDevice, {kind, device, reserved});
}

int32_t PELAX_ReadBoardInfo(int32_t kind, int32_t device, BoardInfo* info) {
    std::lock_guard<std::mutex> lock(mutex);
    const int32_t result = enter(Op::ReadBoardInfo, {kind, device}, fake_device::kAnyChannel, info != nullptr);
    // Written on a result of 0 only, scripted or not; on a failure the caller's structure keeps
    // what it held.
    if (result == 0 && info != nullptr) *info = state.board;
    return result;
}

int32_t PELAX_InitCAN(int32_t kind, int32_t device, int32_t channel, ChannelConfig* config) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::InitCAN, {kind, device, channel}, channel, config != nullptr);
}

int32_t PELAX_OpenCAN(int32_t kind, int32_t device, int32_t channel) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::OpenCAN, {kind, device, channel}, channel);
}

int32_t PELAX_GetReceiveCount(int32_t kind, int32_t device, int32_t channel, uint32_t* count) {
    std::lock_guard<std::mutex> lock(mutex);
    const int32_t result = enter(Op::GetReceiveCount, {kind, device, channel}, channel, count != nullptr);
    // The channel is checked even when the result is 0, because a scripted 0 can come back for a
    // channel outside the arrays. On a failure the count is set to 0, not left as it was.
    if (count != nullptr) *count = fake_device::valid_channel(channel) && result == 0 ? state.waiting[channel] : 0;
    return result;
}

int32_t PELAX_Receive(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result) {
    std::lock_guard<std::mutex> lock(mutex);
    const int32_t code =
        enter(Op::Receive, {kind, device, channel, count}, channel, frame != nullptr && result != nullptr);
    // Cleared before the early returns, so a call that delivers nothing leaves 0 here and not a
    // word from an earlier call.
    if (result != nullptr) *result = 0;
    if (!fake_device::valid_channel(channel) || result == nullptr || frame == nullptr) return code;
    // A failure from the contract ends the call here, but a scripted one goes on. A test can so
    // have an error code arrive together with a frame and a result word.
    if (code != 0 && state.results.count({Op::Receive, channel}) == 0 &&
        state.results.count({Op::Receive, fake_device::kAnyChannel}) == 0)
        return code;
    // A word is used up even when no frame is waiting. With words {0, 1} and one frame waiting,
    // the first call delivers nothing and the second delivers the frame.
    const int32_t word = state.receive_words[channel].take(1);
    if (state.waiting[channel] > 0 && word != 0) {
        // One frame is taken whatever the word says: a word of 3 is reported as 3 but lowers the
        // count by one.
        --state.waiting[channel];
        std::memset(frame, 0, sizeof *frame);
        frame->data_len = 8;
        *result = word;
    }
    return code;
}

int32_t PELAX_Transmit(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result) {
    std::lock_guard<std::mutex> lock(mutex);
    int32_t code = enter(Op::Transmit, {kind, device, channel, count}, channel, frame != nullptr && result != nullptr);
    const bool scripted = state.results.count({Op::Transmit, channel}) != 0 ||
                          state.results.count({Op::Transmit, fake_device::kAnyChannel}) != 0;
    // Frame contents are checked only where the contract accepted the call, so a scripted result
    // is returned unchanged whatever the frame holds.
    if (code == 0 && !scripted && frame != nullptr && !can::is_classical_frame(*frame))
        code = pelax::kErrorInvalidArgument;
    if (result != nullptr) *result = 0;
    if (!fake_device::valid_channel(channel) || result == nullptr || frame == nullptr) return code;
    // An unscripted refusal records no frame and uses up no transmit word. A scripted failure does
    // both, so transmitted() also shows the frames a caller tried to send.
    if (code != 0 && !scripted) return code;
    state.sent[channel].push_back(*frame);
    *result = state.transmit_words[channel].take(1);
    return code;
}

int32_t PELAX_ReadErrorInfo(int32_t kind, int32_t device, int32_t channel, ErrorInfo* info) {
    std::lock_guard<std::mutex> lock(mutex);
    const int32_t code = enter(Op::ReadErrorInfo, {kind, device, channel}, channel, info != nullptr);
    if (!fake_device::valid_channel(channel) || info == nullptr) return code;
    std::memset(info, 0, sizeof *info);
    // The result code is not looked at: a failing call still clears the structure and uses up one
    // reading. Without a script the reading is 0.
    info->send_error = static_cast<uint8_t>(state.send_errors[channel].take(0));
    return code;
}

int32_t PELAX_CloseCAN(int32_t kind, int32_t device, int32_t channel) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::CloseCAN, {kind, device, channel}, channel);
}

int32_t PELAX_CloseDevice(int32_t kind, int32_t device) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::CloseDevice, {kind, device});
}

int32_t PELAX_LibraryDeinit(int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex);
    return enter(Op::LibraryDeinit, {kind});
}

}  // extern "C"
