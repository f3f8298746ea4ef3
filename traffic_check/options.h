// traffic_check's command line:
//
//   traffic_check [--rates all|LIST] [--seconds N] [--load PERCENT] [--drain-seconds N]
//                 [--expect-hardware TYPE] [--json FILE] [--junit FILE] [--html FILE]
//                 [--canfdtest host|dut[,host|dut] [--in-flight N] [--count N]]
//                 [--cansequence send|receive[,send|receive] [--id ID] [--extended] [--count N]]
//                 [--channels 0|1|0,1]
//                 [--devices all|LIST] [--expect-devices N]
//   traffic_check --html FILE --from-json REPORT
//
// Without --canfdtest or --cansequence: the two-channel check. With one of
// them, each chosen channel (--channels, default both) takes a role of that
// link test: one role for every channel, or one per channel in the order of
// --channels. --in-flight (1 to 127, default 50) bounds the echo test host's
// unanswered frames; --id (decimal or 0x hex, default 2) and --extended are
// the sequence test's identifier; --count (1 to 1000000000) is how many frames
// a host or sender sends and a receiver expects (from 0), else the roles run
// for --seconds.
//
// LIST is kbit/s separated by commas (1 to 1000 each); all (the default) is
// the nine rates of the program's menu. --seconds is per rate (default 2,
// 1 to 3600), --load the share of the bus both directions take together
// (default 50, 1 to 100 percent), --drain-seconds how long the last frames
// may take to arrive (default 3, 1 to 600). --expect-hardware refuses to run
// on a device of another hardware type. --devices checks several devices at
// once, each on its own (a station): LIST is device indexes separated by
// commas (0 to kMostDevices - 1, each once), all every index that opens up to
// the first the library does not offer; without it device 0 alone, as a
// single device. --expect-devices (1 to kMostDevices) fails a station where
// fewer devices answer. An option given twice counts once, as given last.
#ifndef TRAFFIC_CHECK_OPTIONS_H
#define TRAFFIC_CHECK_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "can/menu_rates.h"
#include "can/link_test_frames.h"

namespace traffic_check {

// A channel's part in one of the link tests.
enum class Role : uint8_t { echo_host, echo_device, sequence_sender, sequence_receiver };
const char* role_name(Role role);  // "canfdtest host", ...

// The most devices a station checks.
inline constexpr uint32_t kMostDevices = 64;

struct Options {
    std::vector<uint32_t> rates_kbit{can::kMenuRatesKbit.begin(), can::kMenuRatesKbit.end()};
    double seconds = 2;
    double load = 0.5;
    double drain_seconds = 3;     // how long the last frames may take to arrive
    std::string expect_hardware;  // empty: any device
    std::string json_path;
    std::string junit_path;
    std::string html_path;       // the page of the run (html_report.h)
    std::string from_json_path;  // not empty: only the page of this report is drawn
    bool help = false;
    // The link tests; roles empty: the two-channel check.
    std::vector<int> channels = {0, 1};
    std::vector<Role> roles;  // one per channel of `channels`
    uint32_t in_flight = can::echo_test::kDefaultInFlight;
    uint32_t sequence_id = can::sequence_test::kDefaultId;
    bool extended = false;
    uint64_t count = 0;  // 0: as many as --seconds allows
    // A station: several devices, each checked on its own, at once.
    bool station = false;            // --devices given
    bool all_devices = false;        // --devices all
    std::vector<int32_t> devices = {0};  // --devices LIST (all: found as they open)
    uint32_t expect_devices = 0;     // 0: any number
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

ParsedOptions parse_options(const std::vector<std::string>& args);

// The usage text, its defaults taken from the defaults above.
const char* usage();

}  // namespace traffic_check

#endif
