// Fuzzes the operator's bit-rate prompts and the device library's
// environment-variable parsers with arbitrary bytes.
//
// The first byte chooses the target: even, both prompts read the rest as
// standard input, as the program reads them one after the other; 1 modulo 4,
// the rest is split at NUL bytes into the values of PELAX_TRACE,
// PELAX_BUS_LOG, PELAX_FAULTS and PELAX_VIRTUAL_DEVICES; 3 modulo 4, the rest is the value of
// PELAX_SOCKETCAN. Every input must end (end of input ends a prompt); the
// prompts must take the rates a reference parse of their rules takes, and
// the settings must keep their invariants.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifdef FUZZ_INTERFACE_NAMES
#include "socketcan_device/interface_names.h"
#endif
#include "traffic/channel_prompt.h"
#include "virtual_device/library_settings.h"

using namespace traffic;

namespace {

std::FILE* null_output() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

void check(bool holds) {
    if (!holds) std::abort();
}

// The prompts' rules, written again from their description as the oracle:
// white space (isspace) separates entries; an entry that strtol reads whole
// as a number that fits 32 signed bits is a number, any other entry is
// dropped with the rest of its line; CR, LF and CR LF each end a line. 1 ends
// the prompt and takes the rest of its line with it; each other number n
// sets the rate to n * 1000 (unsigned, wrapping) with its sample point. At
// the end of the input a prompt keeps what it has. Both prompts read one
// input one after the other.
class ReferencePrompts {
public:
    explicit ReferencePrompts(const std::string& input) : in_(input) {}

    uint32_t next_rate() {
        uint32_t rate = 500000;
        for (;;) {
            while (at_ < in_.size() && std::isspace(static_cast<unsigned char>(in_[at_]))) ++at_;
            if (at_ >= in_.size()) return rate;
            size_t end = at_;
            while (end < in_.size() && !std::isspace(static_cast<unsigned char>(in_[end]))) ++end;
            const std::string entry = in_.substr(at_, end - at_);
            at_ = end;
            errno = 0;
            char* stop = nullptr;
            const long long value = std::strtoll(entry.c_str(), &stop, 10);
            const bool number = errno == 0 && stop == entry.c_str() + entry.size() && !entry.empty() &&
                                value >= INT32_MIN && value <= INT32_MAX;
            if (!number) {
                drop_rest_of_line();
                continue;
            }
            if (value == 1) {
                drop_rest_of_line();
                return rate;
            }
            rate = static_cast<uint32_t>(value) * 1000u;
        }
    }

private:
    void drop_rest_of_line() {
        while (at_ < in_.size() && in_[at_] != '\n' && in_[at_] != '\r') ++at_;
        if (at_ >= in_.size()) return;
        const bool cr = in_[at_] == '\r';
        ++at_;
        if (cr && at_ < in_.size() && in_[at_] == '\n') ++at_;
    }

    const std::string& in_;
    size_t at_ = 0;
};

void fuzz_prompts(const std::string& input) {
    std::istringstream in(input);
    const ChannelConfig configs[2] = {ask_channel_config(kCan0Header, kCan0Prompt, in, null_output()),
        ask_channel_config(kCan1Header, kCan1Prompt, in, null_output())};
    ReferencePrompts reference(input);
    for (const ChannelConfig& config : configs) {
        const uint32_t baudrate = config.baudrate;
        check(baudrate == reference.next_rate());
        for (uint8_t byte : config.reserved0) check(byte == 0);
    }
}

void fuzz_settings(const std::string& input) {
    std::vector<std::string> values(1);
    for (char c : input) {
        if (c == '\0' && values.size() < 4) {
            values.emplace_back();
        } else {
            values.back().push_back(c);
        }
    }
    const auto value = [&](size_t i) { return i < values.size() ? values[i].c_str() : nullptr; };
    const virtual_device::LibrarySettings settings =
        virtual_device::parse_library_settings(value(0), value(1), value(2), nullptr, value(3));
    check(settings.devices >= 1 && settings.devices <= virtual_device::kMaxVirtualDevices);
    check(settings.faults.size() == static_cast<size_t>(settings.devices));
    for (const virtual_device::Faults& faults : settings.faults) {
        for (const virtual_device::ForcedResult& forced : faults.forced) {
            check(forced.code != 0);
            check(forced.channel >= -1 && forced.channel <= 1);
            check(static_cast<int>(forced.op) >= 0 && static_cast<int>(forced.op) < virtual_device::kOperationCount);
        }
        for (const auto& fault : faults.receive_faults) {
            check((fault.kind == virtual_device::BusModel::ReceiveFault::none) == (fault.every == 0));
        }
    }
}

#ifdef FUZZ_INTERFACE_NAMES
// Either pairs of valid names, every name different, and no problem, or no
// names and a problem that shows only printable text.
void fuzz_interface_names(const std::string& input) {
    const socketcan_device::InterfaceNames names = socketcan_device::parse_interface_names(input.c_str());
    check(names.named);
    if (names.problem.empty()) {
        check(!names.devices.empty() && names.devices.size() <= socketcan_device::kMaxSocketCanDevices);
        std::vector<std::string> seen;
        for (const socketcan_device::InterfacePair& pair : names.devices) {
            for (const std::string& name : pair.channel) {
                check(!name.empty() && name.size() <= 15 && name != "." && name != "..");
                check(name.find_first_of("/:,; \t\n") == std::string::npos);
                check(std::find(seen.begin(), seen.end(), name) == seen.end());
                seen.push_back(name);
            }
        }
    } else {
        check(names.devices.empty());
        for (const char c : names.problem) check(c >= 0x20 && c <= 0x7e);
    }
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        fuzz_prompts(rest);
    } else if (data[0] % 4 == 1) {
        fuzz_settings(rest);
    } else {
#ifdef FUZZ_INTERFACE_NAMES
        fuzz_interface_names(rest);
#endif
    }
    return 0;
}
