#include "traffic_check/options.h"

#include <cerrno>
#include <cstdlib>

#include "device/printable_text.h"

namespace traffic_check {

const char kUsage[] =
    "usage: traffic_check [--rates all|LIST] [--seconds N] [--load PERCENT] [--drain-seconds N]\n"
    "                     [--expect-hardware TYPE] [--json FILE] [--junit FILE]\n"
    "  --rates            kbit/s separated by commas, or all: 10,20,50,100,125,250,500,800,1000 (default)\n"
    "  --seconds          sending time per rate, 1 to 3600 (default 2)\n"
    "  --load             share of the bus both directions take, 1 to 100 percent (default 50)\n"
    "  --drain-seconds    how long the last frames of a rate may take to arrive, 1 to 600 (default 3)\n"
    "  --expect-hardware  refuse to run (status 2) unless the device's hardware type is TYPE\n"
    "  --json             write a report with every figure and the device to FILE\n"
    "  --junit            write one test case per rate to FILE, for CI systems\n"
    "An option given twice counts as given last. Reports are written whole or not at all.\n"
    "Exit status: 0 every rate passed, 1 a rate failed or some output could not be written,\n"
    "2 the check could not start, 130 interrupted by Ctrl-C; SIGTERM and SIGHUP end it by\n"
    "that signal, after the channels are closed and the reports written.\n";

namespace {

bool whole_number(const std::string& text, long min, long max, long& value) {
    if (text.empty() || text.size() > 9) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size() && value >= min && value <= max;
}

ParsedOptions refuse(const std::string& why) {
    ParsedOptions parsed;
    parsed.error = pelax::printable_text(why);
    return parsed;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        const bool takes_value = arg == "--rates" || arg == "--seconds" || arg == "--load" || arg == "--json" ||
                                 arg == "--junit" || arg == "--drain-seconds" || arg == "--expect-hardware";
        if (!takes_value) return refuse("unknown option '" + arg + "'");
        if (i + 1 >= args.size()) return refuse(arg + " needs a value");
        const std::string& value = args[++i];
        long number = 0;
        if (arg == "--rates") {
            o.rates_kbit.clear();
            if (value == "all") {
                o.rates_kbit = Options{}.rates_kbit;
                continue;
            }
            size_t begin = 0;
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
        } else if (value.empty()) {
            return refuse(arg + " needs a file name");
        } else if (arg == "--expect-hardware") {
            o.expect_hardware = value;
        } else if (arg == "--json") {
            o.json_path = value;
        } else {
            o.junit_path = value;
        }
    }
    return parsed;
}

}  // namespace traffic_check
