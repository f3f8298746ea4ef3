/*
 * Reads a command line into an Options value, or into one error message when something in it
 * cannot be used. parse_options() walks the arguments once, left to right, and an option's value
 * is checked before it is used, so an option given again replaces what it set before. Rules
 * between options wait until the walk is over, because options may come in any order;
 * link_test_problem() holds those about roles and channels. Refusals are built by refuse(), so a
 * caller looks at error before it uses the options. usage() builds the help text apart from all
 * this.
 */
#include "traffic_check/options.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "can/classical_frame.h"
#include "device/printable_text.h"
#include "traffic_check/role_table.h"

namespace traffic_check {

namespace {

// The menu rates, the in-flight bound and the identifier are put in from their constants. The
// other defaults and the ranges are plain text here, so a change to them in Options or in
// parse_options() needs the same change in this text.
std::string usage_text() {
    std::string rates;
    for (const uint32_t kbit : can::kMenuRatesKbit) {
        if (!rates.empty()) rates += ',';
        rates += std::to_string(kbit);
    }
    std::string text;
    text +=
        "usage: traffic_check [--rates all|LIST] [--seconds N] [--load PERCENT] [--drain-seconds N]\n"
        "                     [--expect-hardware TYPE] [--json FILE] [--junit FILE] [--html FILE]\n"
        "       traffic_check --html FILE --from-json REPORT\n"
        "  --rates            kbit/s separated by commas, or all: ";
    text += rates;
    text +=
        " (default)\n"
        "  --seconds          sending time per rate, 1 to 3600 (default 2)\n"
        "  --load             share of the bus both directions take, 1 to 100 percent (default 50)\n"
        "  --drain-seconds    how long the last frames of a rate may take to arrive, 1 to 600 (default 3)\n"
        "  --expect-hardware  refuse to run (status 2) unless the device's hardware type is TYPE\n"
        "  --json             write a report with every figure and the device to FILE\n"
        "  --junit            write one test case per rate to FILE, for CI systems\n"
        "  --html             write a page to FILE: the verdict, each rate drawn over time\n"
        "  --from-json        draw the --html page of the JSON report REPORT, and check nothing\n"
        "Link tests with the Linux CAN tools, a role per channel instead of the two-channel check:\n"
        "  --canfdtest        host or dut: canfdtest -g's host or canfdtest's device under test\n"
        "  --cansequence      send or receive: cansequence, or cansequence -r\n"
        "                     (one role for every channel, or one per channel of --channels)\n"
        "  --channels         0, 1 or 0,1 (default): the channels that take part\n"
        "  --in-flight        a host's unanswered frames at most, 1 to 127 (default ";
    text += std::to_string(can::echo_test::kDefaultInFlight);
    text += ")\n"
            "  --id, --extended   the sequence test's identifier (default ";
    text += std::to_string(can::sequence_test::kDefaultId);
    text += "), as an extended one\n"
            "  --count            frames a host or sender sends, a receiver expects (default: for --seconds)\n"
            "A station, several devices checked at once, each with its own verdicts:\n"
            "  --devices          device indexes separated by commas, or all: every device that opens\n"
            "                     (default: device 0 alone)\n"
            "  --expect-devices   fail (status 1) unless at least N devices answer\n"
            "An option given twice counts as given last. Reports are written whole or not at all.\n"
            "Exit status: 0 every rate (of every device) passed, 1 a rate failed, a device was missing\n"
            "or some output could not be written,\n"
            "2 the check could not start, 130 interrupted by Ctrl-C; SIGTERM, SIGHUP and SIGPIPE end it by\n"
            "that signal, after the channels are closed and the reports written.\n";
    return text;
}

}  // namespace

const char* usage() {
    // Built on the first call and kept until the program ends, so the pointer handed out stays
    // valid; a local string would be gone on return.
    static const std::string text = usage_text();
    return text.c_str();
}

namespace {

// Reads a decimal number within min and max. The value is written before the range is checked, so
// it means something only when the result is true.
bool whole_number(const std::string& text, long min, long max, long& value) {
    // Nine characters stay below 2^31, so the number fits a long of 32 bits as well as one of 64.
    if (text.empty() || text.size() > 9) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    // The end must be that of the whole string: for "5x" strtol stops at the x and the text is
    // refused, not read as 5.
    return errno == 0 && end == text.c_str() + text.size() && value >= min && value <= max;
}

// Starts from a fresh ParsedOptions, so what was read before the refusal is dropped and the
// options are back at their defaults.
ParsedOptions refuse(const std::string& why) {
    ParsedOptions parsed;
    // The messages quote what was typed on the command line, so they pass through printable_text()
    // before they are kept.
    parsed.error = pelax::printable_text(why);
    return parsed;
}

// An identifier as decimal or 0x hex.
bool identifier(const std::string& text, uint32_t& value) {
    // A bare "0x" does not count as hex: it is then checked as decimal and refused for its x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // The digits are checked here because strtoul would also take signs and leading spaces, and
    // would stop quietly at a wrong character.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long number = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    // Eight hex digits can still be too large: 0x20000000 gets this far and is refused here. The
    // caller's value stays as it was on a refusal.
    if (number > can::kExtendedIdMask) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// "a,b" into its parts; false when a part is empty.
bool split(const std::string& value, std::vector<std::string>& parts) {
    parts.clear();
    size_t begin = 0;
    // With <= a comma at the end gets one more round: for "a," begin is 2, equal to the size, and
    // the empty part is found and refused. An empty value is refused the same way in the first
    // round.
    while (begin <= value.size()) {
        size_t end = value.find(',', begin);
        if (end == std::string::npos) end = value.size();
        if (end == begin) return false;
        parts.push_back(value.substr(begin, end - begin));
        begin = end + 1;
    }
    return true;
}

// What a command line with a link test must agree on; empty when it does.
std::string link_test_problem(const Options& o, const std::vector<std::string>& given) {
    // Looks among option names only, since parse_options() does not record values; a file named
    // --id does not count as the option.
    const auto was_given = [&](const char* option) {
        for (const std::string& g : given) {
            if (g == option) return true;
        }
        return false;
    };
    // This has to look at the names given: each of the two options replaces the roles, so the
    // roles alone show only the last one.
    if (was_given("--canfdtest") && was_given("--cansequence")) return "give --canfdtest or --cansequence, not both";
    // No roles means no link test, and an option that only a link test uses is refused rather than
    // silently ignored.
    if (o.roles.empty()) {
        for (const char* option : {"--channels", "--in-flight", "--id", "--extended", "--count"}) {
            if (was_given(option))
                return std::string(option) + " is for the link tests: give --canfdtest or --cansequence";
        }
        return "";
    }
    // A single role was already doubled for two channels, so what fails here is a real mismatch,
    // such as host,dut with --channels 0.
    if (o.roles.size() != o.channels.size()) {
        return "give one role for every channel or one per channel of --channels";
    }
    bool host = false;
    // Starts true and is cleared by the first other role. The roles are not empty here, so it
    // cannot stay true for want of any.
    bool only_devices = true;
    for (const Role role : o.roles) {
        host = host || role == Role::echo_host;
        only_devices = only_devices && role == Role::echo_device;
    }
    if (was_given("--in-flight") && !host) return "--in-flight is for --canfdtest host";
    if ((was_given("--id") || was_given("--extended")) && !was_given("--cansequence")) {
        return std::string(was_given("--id") ? "--id" : "--extended") + " is for --cansequence";
    }
    // One role that counts frames is enough: --count goes with host,dut but not with dut alone.
    if (was_given("--count") && only_devices) return "--count is for host, send and receive";
    // Judged after the walk, so 0x800 passes with --extended before or after --id, and fails
    // without it.
    if (!o.extended && o.sequence_id > can::kStandardIdMask)
        return "--id: a standard identifier is 0 to 0x7FF; give --extended for more";
    return "";
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    std::vector<std::string> given;
    std::vector<std::string> parts;
    std::vector<std::string> role_words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Recorded before the option is looked at, so the checks after the loop see the switches
        // without a value too.
        given.push_back(arg);
        // Reading goes on after --help, so a mistake later on the line is still refused.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--extended") {
            o.extended = true;
            continue;
        }
        const bool takes_value = arg == "--rates" || arg == "--seconds" || arg == "--load" || arg == "--json" ||
                                 arg == "--junit" || arg == "--html" || arg == "--from-json" ||
                                 arg == "--drain-seconds" || arg == "--expect-hardware" || arg == "--canfdtest" ||
                                 arg == "--cansequence" || arg == "--channels" || arg == "--in-flight" ||
                                 arg == "--id" || arg == "--count" || arg == "--devices" || arg == "--expect-devices";
        if (!takes_value) return refuse("unknown option '" + arg + "'");
        if (i + 1 >= args.size()) return refuse(arg + " needs a value");
        // The next argument is the value whatever it looks like: --json --html names a file
        // "--html".
        const std::string& value = args[++i];
        long number = 0;
        if (arg == "--rates") {
            o.rates_kbit.clear();
            if (value == "all") {
                // Takes the list from a fresh Options, so all and the default cannot differ, even
                // after an earlier --rates LIST.
                o.rates_kbit = Options{}.rates_kbit;
                continue;
            }
            size_t begin = 0;
            // Walks the list as split() does; an empty part is refused by whole_number().
            while (begin <= value.size()) {
                size_t end = value.find(',', begin);
                if (end == std::string::npos) end = value.size();
                if (!whole_number(value.substr(begin, end - begin), 1, 1000, number)) {
                    return refuse("--rates: '" + value + "' is not kbit/s from 1 to 1000 separated by commas");
                }
                o.rates_kbit.push_back(static_cast<uint32_t>(number));
                begin = end + 1;
            }
        } else if (arg == "--seconds") {
            if (!whole_number(value, 1, 3600, number)) return refuse("--seconds: '" + value + "' is not 1 to 3600");
            o.seconds = double(number);
        } else if (arg == "--load") {
            if (!whole_number(value, 1, 100, number)) return refuse("--load: '" + value + "' is not 1 to 100");
            o.load = double(number) / 100.0;
        } else if (arg == "--drain-seconds") {
            if (!whole_number(value, 1, 600, number)) return refuse("--drain-seconds: '" + value + "' is not 1 to 600");
            o.drain_seconds = double(number);
        } else if (arg == "--canfdtest" || arg == "--cansequence") {
            const bool echo = arg == "--canfdtest";
            // The first word is the side that sends on its own account, host or send, and the
            // second its partner. The choice of Role below relies on that order.
            const char* const words[2] = {echo ? "host" : "send", echo ? "dut" : "receive"};
            if (!split(value, role_words) || role_words.size() > 2) {
                return refuse(arg + ": '" + value + "' is not " + words[0] + " or " + words[1] +
                              ", or two of them separated by a comma");
            }
            o.roles.clear();
            for (const std::string& word : role_words) {
                if (word != words[0] && word != words[1]) {
                    return refuse(arg + ": '" + word + "' is neither " + words[0] + " nor " + words[1]);
                }
                const bool first = word == words[0];
                o.roles.push_back(echo ? (first ? Role::echo_host : Role::echo_device)
                                       : (first ? Role::sequence_sender : Role::sequence_receiver));
            }
        } else if (arg == "--channels") {
            // The order given is kept: 1,0 is accepted and gives the first role to channel 1. The
            // same channel twice is refused.
            if (!split(value, parts) || parts.size() > 2 || (parts.size() == 2 && parts[0] == parts[1])) {
                return refuse("--channels: '" + value + "' is not 0, 1 or 0,1");
            }
            o.channels.clear();
            for (const std::string& part : parts) {
                if (part != "0" && part != "1") return refuse("--channels: '" + value + "' is not 0, 1 or 0,1");
                o.channels.push_back(part == "0" ? 0 : 1);
            }
        } else if (arg == "--in-flight") {
            if (!whole_number(value, 1, 127, number)) return refuse("--in-flight: '" + value + "' is not 1 to 127");
            o.in_flight = static_cast<uint32_t>(number);
        } else if (arg == "--count") {
            if (!whole_number(value, 1, 1'000'000'000, number)) {
                return refuse("--count: '" + value + "' is not 1 to 1000000000");
            }
            o.count = static_cast<uint64_t>(number);
        } else if (arg == "--devices") {
            // Set for a list of one as well: --devices 0 is a station, while no --devices is
            // device 0 as a single device.
            o.station = true;
            o.all_devices = value == "all";
            o.devices.clear();
            // The list stays empty for all, so the check of --expect-devices below must not
            // measure it.
            if (o.all_devices) continue;
            const std::string refusal = "--devices: '" + value + "' is not all or device indexes from 0 to " +
                                        std::to_string(kMostDevices - 1) + " separated by commas, each once";
            if (!split(value, parts)) return refuse(refusal);
            for (const std::string& part : parts) {
                if (!whole_number(part, 0, kMostDevices - 1, number)) return refuse(refusal);
                for (const int32_t device : o.devices) {
                    // Compares numbers, not text, so 0,00 is refused as the same device twice.
                    if (device == number) return refuse(refusal);
                }
                o.devices.push_back(static_cast<int32_t>(number));
            }
        } else if (arg == "--expect-devices") {
            if (!whole_number(value, 1, kMostDevices, number)) {
                return refuse("--expect-devices: '" + value + "' is not 1 to " + std::to_string(kMostDevices));
            }
            o.expect_devices = static_cast<uint32_t>(number);
        } else if (arg == "--id") {
            if (!identifier(value, o.sequence_id)) {
                return refuse("--id: '" + value + "' is not an identifier (decimal or 0x hex, at most 0x1FFFFFFF)");
            }
        } else if (value.empty()) {
            // An empty expect_hardware or from_json_path stands for an option not given, so an
            // empty value could not be told from none.
            return refuse(arg + " needs a file name");
        } else if (arg == "--expect-hardware") {
            o.expect_hardware = value;
        } else if (arg == "--json") {
            o.json_path = value;
        } else if (arg == "--html") {
            o.html_path = value;
        } else if (arg == "--from-json") {
            o.from_json_path = value;
        } else {
            // Only --junit is left here. An option added to takes_value without a branch of its
            // own would end up as the JUnit path.
            o.junit_path = value;
        }
    }
    // One role given for two channels: each takes it.
    if (o.roles.size() == 1 && o.channels.size() == 2) o.roles.push_back(o.roles[0]);
    // Zero can only mean not given, as the smallest number accepted is 1.
    if (o.expect_devices != 0 && !o.station) return refuse("--expect-devices is for a station: give --devices");
    // A list fixes how many can answer: --devices 0,1 with --expect-devices 3 could not be met.
    // With all the number is not known yet.
    if (o.expect_devices > kMostDevices || (!o.all_devices && o.station && o.expect_devices > o.devices.size())) {
        return refuse("--expect-devices: more devices than --devices names");
    }
    if (!o.from_json_path.empty() && o.html_path.empty()) return refuse("--from-json needs --html FILE to draw to");
    if (!o.from_json_path.empty()) {
        // It checks nothing: an option of the check given with it would be ignored.
        for (const std::string& option : given) {
            if (option != "--html" && option != "--from-json") {
                return refuse(
                    "--from-json draws the page of a report that exists and takes only --html, not " + option);
            }
        }
    }
    // Comes after a single role was doubled, because it compares the number of roles with the
    // number of channels.
    const std::string problem = link_test_problem(o, given);
    if (!problem.empty()) return refuse(problem);
    return parsed;
}

const char* role_name(Role role) { return role_entry(role).name; }

}  // namespace traffic_check
