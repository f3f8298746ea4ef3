// traffic_check's command line:
//
//   traffic_check [--rates all|LIST] [--seconds N] [--load PERCENT] [--drain-seconds N]
//                 [--expect-hardware TYPE] [--json FILE] [--junit FILE]
//
// LIST is kbit/s separated by commas (1 to 1000 each); all (the default) is
// the nine rates of the program's menu. --seconds is per rate (default 2,
// 1 to 3600), --load the share of the bus both directions take together
// (default 50, 1 to 100 percent), --drain-seconds how long the last frames
// may take to arrive (default 3, 1 to 600). --expect-hardware refuses to run
// on a device of another hardware type. An option given twice counts once,
// as given last.
#ifndef TRAFFIC_CHECK_OPTIONS_H
#define TRAFFIC_CHECK_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace traffic_check {

struct Options {
    std::vector<uint32_t> rates_kbit = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
    double seconds = 2;
    double load = 0.5;
    double drain_seconds = 3;  // how long the last frames may take to arrive
    std::string expect_hardware;  // empty: any device
    std::string json_path;
    std::string junit_path;
    bool help = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char kUsage[];

}  // namespace traffic_check

#endif
