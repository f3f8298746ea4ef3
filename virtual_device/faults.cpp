/*
 * Turns a comma-separated fault list into a Faults record and puts that record to work.
 * parse_faults splits the list and hands each item to parse_fault, which looks it up in
 * kFaultKinds and otherwise reads it as a forced result; bad items become messages and parsing
 * goes on. apply_bus_faults passes the bus-side faults to the bus model. FaultsInCalls delays
 * received frames by moving them from the bus model into its own queue per channel, and both of
 * its frame methods use that queue, so the count and the frames taken agree.
 */
#include "virtual_device/faults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "device/printable_text.h"
#include "virtual_device/setting_words.h"

namespace virtual_device {

namespace {

// Even the same fault given twice is refused here, unlike in take_one_per_channel, and the first
// one stays. The window times are not set here because their items may come before or after this
// one; apply_bus_faults adds them.
FaultTaken take_receive_fault(Faults& faults, int channel, BusModel::ReceiveFault::Kind kind, uint32_t every) {
    BusModel::ReceiveFault& fault = faults.receive_faults[channel];
    // The bus model applies one receive fault per channel.
    if (fault.kind != BusModel::ReceiveFault::none) return FaultTaken::receive_fault_already;
    fault = {kind, every};
    return FaultTaken::taken;
}

// One value per channel: another one for the same channel would silently
// replace it.
FaultTaken take_one_per_channel(uint32_t& kept, uint32_t value) {
    // 0 marks a value not given yet, which works because the parser takes values from 1 only.
    // Repeating late:0:50 is harmless, while late:0:80 after it is refused and 50 stays.
    if (kept != 0 && kept != value) return FaultTaken::other_value_already;
    kept = value;
    return FaultTaken::taken;
}

}  // namespace

// The form decides what take receives: a word gets channel 0 and value 0, a channel form gets
// value 0. The lambdas capture nothing, which lets them convert to the plain function pointer in
// FaultKind.
const FaultKind kFaultKinds[] = {
    {"unplugged", FaultForm::word, "unplugged",
        [](Faults& f, int, uint32_t) {
            f.unplugged = true;
            return FaultTaken::taken;
        }},
    {"bit-errors", FaultForm::channel, "bit-errors:CHANNEL",
        [](Faults& f, int ch, uint32_t) {
            f.bit_errors[ch] = true;
            return FaultTaken::taken;
        }},
    {"drop", FaultForm::channel_value, "drop:CHANNEL:N",
        [](Faults& f, int ch, uint32_t n) { return take_receive_fault(f, ch, BusModel::ReceiveFault::drop, n); }},
    {"duplicate", FaultForm::channel_value, "duplicate:CHANNEL:N",
        [](Faults& f, int ch, uint32_t n) { return take_receive_fault(f, ch, BusModel::ReceiveFault::duplicate, n); }},
    {"corrupt", FaultForm::channel_value, "corrupt:CHANNEL:N",
        [](Faults& f, int ch, uint32_t n) { return take_receive_fault(f, ch, BusModel::ReceiveFault::corrupt, n); }},
    {"fault-from", FaultForm::channel_value, "fault-from:CHANNEL:MS",
        [](Faults& f, int ch, uint32_t ms) { return take_one_per_channel(f.receive_fault_from_ms[ch], ms); }},
    {"fault-until", FaultForm::channel_value, "fault-until:CHANNEL:MS",
        [](Faults& f, int ch, uint32_t ms) { return take_one_per_channel(f.receive_fault_until_ms[ch], ms); }},
    {"late", FaultForm::channel_value, "late:CHANNEL:MS",
        [](Faults& f, int ch, uint32_t ms) { return take_one_per_channel(f.late_ms[ch], ms); }},
    {"stall", FaultForm::channel_value, "stall:CHANNEL:N",
        [](Faults& f, int ch, uint32_t n) { return take_one_per_channel(f.stall_after[ch], n); }},
    {"passive", FaultForm::channel_value, "passive:CHANNEL:MS",
        [](Faults& f, int ch, uint32_t ms) { return take_one_per_channel(f.error_reports[ch].passive_ms, ms); }},
    {"bus-off-state", FaultForm::channel_value, "bus-off-state:CHANNEL:MS",
        [](Faults& f, int ch, uint32_t ms) { return take_one_per_channel(f.error_reports[ch].bus_off_state_ms, ms); }},
    {"clear-on-read", FaultForm::channel, "clear-on-read:CHANNEL",
        [](Faults& f, int ch, uint32_t) {
            f.error_reports[ch].clear_on_read = true;
            return FaultTaken::taken;
        }},
};
// The header declares the array without its size, so sizeof works only here, after the
// initializer.
const size_t kFaultKindCount = sizeof kFaultKinds / sizeof kFaultKinds[0];

std::optional<int32_t> Faults::forced_result(Operation op, int channel) const {
    // The most specific entry wins; among equals, the last one given.
    std::optional<int32_t> any;
    std::optional<int32_t> exact;
    for (const ForcedResult& f : forced) {
        if (f.op != op) continue;
        if (f.channel == -1)
            any = f.code;
        else if (f.channel == channel)
            exact = f.code;
    }
    // With OpenCAN=3, OpenCAN:1=5 and OpenCAN=4 given in that order, channel 1 gets 5 and channel
    // 0 gets 4.
    return exact ? exact : any;
}

bool Faults::forces(Operation op) const {
    for (const ForcedResult& f : forced) {
        if (f.op == op) return true;
    }
    return false;
}

namespace {

// Casting the index to Operation requires kOperationNames to follow the order of the enum's
// values. The short form is found by skipping the length of "PELAX_", so each full name has to
// start with it.
std::optional<Operation> find_operation(const std::string& name) {
    for (int i = 0; i < pelax::kOperationCount; ++i) {
        const char* full = pelax::kOperationNames[i];
        if (name == full || name == full + std::strlen("PELAX_")) return static_cast<Operation>(i);
    }
    return std::nullopt;
}

// A whole decimal integer that fits in [min, max].
std::optional<long long> parse_integer(const std::string& text, long long min, long long max) {
    if (text.empty()) return std::nullopt;
    // strtoll sets errno on overflow but doesn't clear it on success, so an old value would reject
    // a good number. The end check below refuses trailing text, as in 12x.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || value < min || value > max) return std::nullopt;
    return value;
}

// An operation not listed counts as having a channel, so a new one without a channel has to be
// added here, or parse_forced_result would accept a channel for it.
bool has_channel(Operation op) {
    switch (op) {
        case Operation::LibraryInit:
        case Operation::OpenDevice:
        case Operation::ReadBoardInfo:
        case Operation::CloseDevice:
        case Operation::LibraryDeinit: return false;
        default: return true;
    }
}

// What the message says an unknown item is not: every kind of the list.
std::string every_kind() {
    std::string text;
    for (size_t i = 0; i < kFaultKindCount; ++i) {
        if (i > 0) text += i + 1 == kFaultKindCount ? " or " : ", ";
        text += std::string("'") + kFaultKinds[i].written + "'";
    }
    return text;
}

// A kind's item after its name: the channel, and its value where it has one;
// nothing, with a message, when they are not what the kind takes.
std::optional<std::pair<int, uint32_t>> channel_and_value(
    const FaultKind& kind, const std::string& rest, const std::string& item, std::vector<std::string>& problems) {
    const std::string prefix = std::string(kind.name) + ":";
    if (kind.form == FaultForm::channel) {
        const auto channel = parse_integer(trim(rest), 0, 1);
        if (!channel) problems.push_back("PELAX_FAULTS: '" + item + "': the channel must be 0 or 1");
        if (!channel) return std::nullopt;
        return std::pair{static_cast<int>(*channel), uint32_t{0}};
    }
    // In late:0:50 the rest is 0:50, which gives channel 0 and value 50. Without this colon both
    // stay empty and one message covers the whole item. The upper limit keeps the cast to uint32_t
    // from cutting the value.
    const size_t colon = rest.find(':');
    const auto channel = colon == std::string::npos ? std::nullopt : parse_integer(trim(rest.substr(0, colon)), 0, 1);
    const auto value =
        colon == std::string::npos ? std::nullopt : parse_integer(trim(rest.substr(colon + 1)), 1, UINT32_MAX);
    if (!channel || !value) {
        problems.push_back("PELAX_FAULTS: '" + item + "': give " + prefix +
                           "CHANNEL:N, the channel 0 or 1 and N a whole number from 1");
        return std::nullopt;
    }
    return std::pair{static_cast<int>(*channel), static_cast<uint32_t>(*value)};
}

// For OpenCAN:1=5 the part before the equals sign is split again at its colon, giving channel 1
// and operation OpenCAN; without a colon the channel stays -1. Nothing is added to faults until
// every check has passed.
void parse_forced_result(
    const std::string& raw_item, const std::string& item, Faults& faults, std::vector<std::string>& problems) {
    const size_t equals = raw_item.find('=');
    if (equals == std::string::npos) {
        problems.push_back("PELAX_FAULTS: '" + item + "' is neither " + every_kind() + " nor OPERATION=CODE");
        return;
    }
    std::string target = trim(raw_item.substr(0, equals));
    const std::string code_text = trim(raw_item.substr(equals + 1));
    int channel = -1;
    const size_t colon = target.find(':');
    if (colon != std::string::npos) {
        const auto parsed = parse_integer(trim(target.substr(colon + 1)), 0, 1);
        if (!parsed) {
            problems.push_back("PELAX_FAULTS: '" + item + "': the channel must be 0 or 1");
            return;
        }
        channel = static_cast<int>(*parsed);
        target = trim(target.substr(0, colon));
    }
    const auto op = find_operation(target);
    if (!op) {
        problems.push_back("PELAX_FAULTS: '" + item + "': unknown operation '" + pelax::printable_text(target) + "'");
        return;
    }
    if (channel != -1 && !has_channel(*op)) {
        problems.push_back(
            "PELAX_FAULTS: '" + item + "': " + pelax::operation_name(*op) + " has no channel; give it without one");
        return;
    }
    const auto code = parse_integer(code_text, INT32_MIN, INT32_MAX);
    // 0 is refused because FaultsInCalls::forced returns 0 for no forced result, so such an entry
    // couldn't be told from none.
    if (!code || *code == 0) {
        problems.push_back("PELAX_FAULTS: '" + item + "': the code must be a nonzero 32-bit integer");
        return;
    }
    faults.forced.push_back({*op, channel, static_cast<int32_t>(*code)});
}

void parse_fault(const std::string& raw_item, Faults& faults, std::vector<std::string>& problems) {
    const std::string item = pelax::printable_text(raw_item);  // as echoed in a message
    for (size_t i = 0; i < kFaultKindCount; ++i) {
        const FaultKind& kind = kFaultKinds[i];
        if (kind.form == FaultForm::word) {
            if (raw_item != kind.name) continue;
            kind.take(faults, 0, 0);
            return;
        }
        const std::string prefix = std::string(kind.name) + ":";
        // The prefix includes the colon, so a bare drop matches no kind and goes on to
        // parse_forced_result, which reports it for having no equals sign.
        if (raw_item.compare(0, prefix.size(), prefix) != 0) continue;
        const auto given = channel_and_value(kind, raw_item.substr(prefix.size()), item, problems);
        if (!given) return;
        const std::string channel = std::to_string(given->first);
        switch (kind.take(faults, given->first, given->second)) {
            case FaultTaken::taken: break;
            case FaultTaken::receive_fault_already:
                problems.push_back("PELAX_FAULTS: '" + item + "': channel " + channel +
                                   " has a receive fault already; one per channel");
                break;
            case FaultTaken::other_value_already:
                problems.push_back("PELAX_FAULTS: '" + item + "': channel " + channel + " has a " + prefix +
                                   " fault with another value already");
                break;
        }
        return;
    }
    parse_forced_result(raw_item, item, faults, problems);
}

}  // namespace

void parse_faults(const std::string& list, Faults& faults, std::vector<std::string>& problems) {
    size_t begin = 0;
    // The last item ends at list.size(), so begin moves one past it and the loop stops. Empty
    // items, as in a,,b or an empty list, are skipped without a message.
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        const std::string item = trim(list.substr(begin, end - begin));
        if (!item.empty()) parse_fault(item, faults, problems);
        begin = end + 1;
    }
    // These checks span several items, so they wait until the whole list is read. With
    // fault-from:0:500, a fault-until:0:500 is reported; the values stay in faults, and the caller
    // learns of the conflict only through problems.
    for (int ch = 0; ch < 2; ++ch) {
        const uint32_t from = faults.receive_fault_from_ms[ch];
        const uint32_t until = faults.receive_fault_until_ms[ch];
        if (until != 0 && until <= from) {
            problems.push_back("PELAX_FAULTS: channel " + std::to_string(ch) + ": fault-until:" + std::to_string(ch) +
                               ":" + std::to_string(until) + " is not after fault-from:" + std::to_string(ch) + ":" +
                               std::to_string(from));
        }
        if ((from != 0 || until != 0) && faults.receive_faults[ch].kind == BusModel::ReceiveFault::none) {
            problems.push_back(
                "PELAX_FAULTS: channel " + std::to_string(ch) +
                ": fault-from: and fault-until: time a drop:, duplicate: or corrupt: fault, and it has none");
        }
    }
}

void apply_bus_faults(const Faults& faults, BusModel& bus) {
    bus.set_unplugged(faults.unplugged);
    for (int ch = 0; ch < BusModel::kNodes; ++ch) {
        bus.set_transmit_fault(ch, faults.bit_errors[ch]);
        // The window goes into a copy, so faults is unchanged. Widening before multiplying
        // matters: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
        BusModel::ReceiveFault fault = faults.receive_faults[ch];
        fault.from_ns = uint64_t{faults.receive_fault_from_ms[ch]} * 1'000'000;
        fault.until_ns = uint64_t{faults.receive_fault_until_ms[ch]} * 1'000'000;
        bus.set_receive_fault(ch, fault);
    }
}

// Takes over everything the bus model holds for the channel, keeping its order. Both frame methods
// call this first, so that frames received since the last call are considered too.
void FaultsInCalls::move_late_frames(BusModel& bus, int channel) {
    while (auto frame = bus.pop_received(channel)) on_their_way_[channel].push_back(*frame);
}

bool FaultsInCalls::shows(int channel, const ReceivedFrame& frame, uint64_t now_ns) const {
    // With late:0:50 a frame stamped 2 ms shows from 52 ms on, that moment included. now_ns must
    // be on the same clock as time_ns.
    return frame.time_ns + uint64_t{faults_.late_ms[channel]} * 1'000'000 <= now_ns;
}

size_t FaultsInCalls::frames_waiting(BusModel& bus, int channel, uint64_t now_ns) {
    if (!delivers_late(channel)) return bus.receive_waiting(channel);
    move_late_frames(bus, channel);
    size_t count = 0;
    for (const auto& frame : on_their_way_[channel]) {
        // Stops at the first frame not due yet, since take_frame hands out only the front one; a
        // due frame behind it couldn't be taken.
        if (!shows(channel, frame, now_ns)) break;
        ++count;
    }
    return count;
}

std::optional<ReceivedFrame> FaultsInCalls::take_frame(BusModel& bus, int channel, uint64_t now_ns) {
    if (!delivers_late(channel)) return bus.pop_received(channel);
    move_late_frames(bus, channel);
    auto& way = on_their_way_[channel];
    if (way.empty() || !shows(channel, way.front(), now_ns)) return std::nullopt;
    const ReceivedFrame frame = way.front();
    way.pop_front();
    return frame;
}

}  // namespace virtual_device
