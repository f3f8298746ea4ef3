#include "virtual_device/library_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "device/printable_text.h"

namespace virtual_device {

namespace {

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<Operation> find_operation(const std::string& name) {
    for (int i = 0; i < kOperationCount; ++i) {
        const char* full = pelax::kOperationNames[i];
        if (name == full || name == full + std::strlen("PELAX_")) return static_cast<Operation>(i);
    }
    return std::nullopt;
}

// A whole decimal integer that fits in [min, max].
std::optional<long long> parse_integer(const std::string& text, long long min, long long max) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || value < min || value > max) return std::nullopt;
    return value;
}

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

void parse_fault(const std::string& raw_item, LibrarySettings& settings) {
    const std::string item = pelax::printable_text(raw_item);  // as echoed in a message
    if (raw_item == "unplugged") {
        settings.unplugged = true;
        return;
    }
    // PREFIX:CHANNEL, the channel 0 or 1.
    const auto channel_after = [&](const std::string& p) -> std::optional<int> {
        const auto channel = parse_integer(trim(raw_item.substr(p.size())), 0, 1);
        if (!channel) settings.problems.push_back("PELAX_FAULTS: '" + item + "': the channel must be 0 or 1");
        return channel ? std::optional<int>(static_cast<int>(*channel)) : std::nullopt;
    };
    const std::string bit_errors = "bit-errors:";
    if (raw_item.compare(0, bit_errors.size(), bit_errors) == 0) {
        if (const auto channel = channel_after(bit_errors)) settings.bit_errors[*channel] = true;
        return;
    }
    const std::string clear_on_read = "clear-on-read:";
    if (raw_item.compare(0, clear_on_read.size(), clear_on_read) == 0) {
        if (const auto channel = channel_after(clear_on_read)) settings.error_reports[*channel].clear_on_read = true;
        return;
    }
    // CHANNEL:N after a prefix: the channel 0 or 1, N a whole number from 1.
    const auto channel_and_count = [&](const std::string& p) -> std::optional<std::pair<int, uint32_t>> {
        const std::string rest = raw_item.substr(p.size());
        const size_t colon = rest.find(':');
        const auto channel =
            colon == std::string::npos ? std::nullopt : parse_integer(trim(rest.substr(0, colon)), 0, 1);
        const auto every =
            colon == std::string::npos ? std::nullopt : parse_integer(trim(rest.substr(colon + 1)), 1, UINT32_MAX);
        if (!channel || !every) {
            settings.problems.push_back("PELAX_FAULTS: '" + item + "': give " + p +
                                        "CHANNEL:N, the channel 0 or 1 and N a whole number from 1");
            return std::nullopt;
        }
        return std::pair{static_cast<int>(*channel), static_cast<uint32_t>(*every)};
    };
    // stall:, late:, passive: and bus-off-state: keep one value per channel;
    // another one for the same channel would silently replace it.
    // value_of(channel) is where the channel's value is kept.
    const auto one_per_channel = [&](const std::string& p, auto value_of) {
        const auto parsed = channel_and_count(p);
        if (!parsed) return;
        uint32_t& value = value_of(parsed->first);
        if (value != 0 && value != parsed->second) {
            settings.problems.push_back("PELAX_FAULTS: '" + item + "': channel " + std::to_string(parsed->first) +
                                        " has a " + p + " fault with another value already");
            return;
        }
        value = parsed->second;
    };
    const std::string stall = "stall:";
    if (raw_item.compare(0, stall.size(), stall) == 0) {
        return one_per_channel(stall, [&](int ch) -> uint32_t& { return settings.stall_after[ch]; });
    }
    const std::string late = "late:";
    if (raw_item.compare(0, late.size(), late) == 0) {
        return one_per_channel(late, [&](int ch) -> uint32_t& { return settings.late_ms[ch]; });
    }
    const std::string passive = "passive:";
    if (raw_item.compare(0, passive.size(), passive) == 0) {
        return one_per_channel(passive, [&](int ch) -> uint32_t& { return settings.error_reports[ch].passive_ms; });
    }
    const std::string bus_off_state = "bus-off-state:";
    if (raw_item.compare(0, bus_off_state.size(), bus_off_state) == 0) {
        return one_per_channel(
            bus_off_state, [&](int ch) -> uint32_t& { return settings.error_reports[ch].bus_off_state_ms; });
    }
    static const struct {
        const char* prefix;
        BusModel::ReceiveFault::Kind kind;
    } kReceiveFaults[] = {{"drop:", BusModel::ReceiveFault::drop}, {"duplicate:", BusModel::ReceiveFault::duplicate},
        {"corrupt:", BusModel::ReceiveFault::corrupt}};
    for (const auto& [prefix, kind] : kReceiveFaults) {
        const std::string p = prefix;
        if (raw_item.compare(0, p.size(), p) != 0) continue;
        const auto parsed = channel_and_count(p);
        if (!parsed) return;
        BusModel::ReceiveFault& fault = settings.receive_faults[parsed->first];
        if (fault.kind != BusModel::ReceiveFault::none) {
            // The bus model applies one receive fault per channel.
            settings.problems.push_back("PELAX_FAULTS: '" + item + "': channel " + std::to_string(parsed->first) +
                                        " has a receive fault already; one per channel");
            return;
        }
        fault = {kind, parsed->second};
        return;
    }
    const size_t equals = raw_item.find('=');
    if (equals == std::string::npos) {
        settings.problems.push_back("PELAX_FAULTS: '" + item +
                                    "' is neither 'unplugged', 'bit-errors:CHANNEL', 'clear-on-read:CHANNEL', "
                                    "'drop:', 'duplicate:', 'corrupt:', 'late:', 'stall:', 'passive:' or "
                                    "'bus-off-state:CHANNEL:N' nor OPERATION=CODE");
        return;
    }
    std::string target = trim(raw_item.substr(0, equals));
    const std::string code_text = trim(raw_item.substr(equals + 1));
    int channel = -1;
    const size_t colon = target.find(':');
    if (colon != std::string::npos) {
        const auto parsed = parse_integer(trim(target.substr(colon + 1)), 0, 1);
        if (!parsed) {
            settings.problems.push_back("PELAX_FAULTS: '" + item + "': the channel must be 0 or 1");
            return;
        }
        channel = static_cast<int>(*parsed);
        target = trim(target.substr(0, colon));
    }
    const auto op = find_operation(target);
    if (!op) {
        settings.problems.push_back(
            "PELAX_FAULTS: '" + item + "': unknown operation '" + pelax::printable_text(target) + "'");
        return;
    }
    if (channel != -1 && !has_channel(*op)) {
        settings.problems.push_back(
            "PELAX_FAULTS: '" + item + "': " + operation_name(*op) + " has no channel; give it without one");
        return;
    }
    const auto code = parse_integer(code_text, INT32_MIN, INT32_MAX);
    if (!code || *code == 0) {
        settings.problems.push_back("PELAX_FAULTS: '" + item + "': the code must be a nonzero 32-bit integer");
        return;
    }
    settings.forced.push_back({*op, channel, static_cast<int32_t>(*code)});
}

}  // namespace

std::optional<int32_t> LibrarySettings::forced_result(Operation op, int channel) const {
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
    return exact ? exact : any;
}

bool LibrarySettings::forces(Operation op) const {
    for (const ForcedResult& f : forced) {
        if (f.op == op) return true;
    }
    return false;
}

LibrarySettings parse_library_settings(
    const char* trace, const char* bus_log, const char* faults, const char* echo_node) {
    LibrarySettings settings;
    if (echo_node != nullptr) {
        const std::string value = trim(echo_node);
        settings.echo_node = value == "1";
        if (value != "1" && value != "0" && !value.empty()) {
            settings.problems.push_back("PELAX_ECHO_NODE: '" + pelax::printable_text(value) + "' is neither 1 nor 0");
        }
    }
    if (trace != nullptr) {
        settings.trace_path = trace;
        if (settings.trace_path.empty()) settings.problems.push_back("PELAX_TRACE is set but empty");
    }
    if (bus_log != nullptr) {
        settings.bus_log_path = bus_log;
        if (settings.bus_log_path.empty()) settings.problems.push_back("PELAX_BUS_LOG is set but empty");
    }
    if (faults != nullptr) {
        const std::string list = faults;
        size_t begin = 0;
        while (begin <= list.size()) {
            size_t end = list.find(',', begin);
            if (end == std::string::npos) end = list.size();
            const std::string item = trim(list.substr(begin, end - begin));
            if (!item.empty()) parse_fault(item, settings);
            begin = end + 1;
        }
    }
    return settings;
}

}  // namespace virtual_device
