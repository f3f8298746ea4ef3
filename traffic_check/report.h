// What the check prints and writes: the device it ran on, a line per rate
// as it ends, the table of all rates, and on request a JSON report and a
// JUnit file (their text; platform/report_file.h writes them).
#ifndef TRAFFIC_CHECK_REPORT_H
#define TRAFFIC_CHECK_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/board_identity.h"
#include "device/device_library.h"
#include "traffic_check/options.h"
#include "traffic_check/two_channel_check.h"
#include "traffic_check/role_verdict.h"

namespace traffic_check {

// A rate of either check and its verdict.
template <typename Rate>
struct Checked {
    Rate rate;
    Verdict verdict;
};

// What the reports say about the run as a whole.
struct RunFacts {
    pelax::BoardIdentity device;
    BoardInfo board{};
    int32_t board_code = 0;   // PELAX_ReadBoardInfo's result
    std::string started_utc;  // ISO 8601, when the check started
    Options options;
    bool interrupted = false;
    int32_t close_code = 0;   // PELAX_CloseDevice's result after the last rate
    int32_t deinit_code = 0;  // PELAX_LibraryDeinit's
    int32_t device_index = pelax::kDeviceIndex;
};

// "device: TYPE, serial SERIAL, channels NAME0 and NAME1"
std::string device_line(const RunFacts& facts);

// Each for either check: a line per rate as it ends, the table of all rates
// (within 80 columns; a link test has a row per channel and rate), the JSON
// report (a link test's rates with a record per channel) and the JUnit file.
void print_rate_line(const Checked<TwoChannelRate>& judged, const ChannelNames& names, std::FILE* out);
void print_rate_line(const Checked<LinkTestRate>& judged, const ChannelNames& names, std::FILE* out);
void print_table(const std::vector<Checked<TwoChannelRate>>& rates, const ChannelNames& names, std::FILE* out);
void print_table(const std::vector<Checked<LinkTestRate>>& rates, const ChannelNames& names, std::FILE* out);
std::string json_report(const std::vector<Checked<TwoChannelRate>>& rates, const RunFacts& facts);
std::string json_report(const std::vector<Checked<LinkTestRate>>& rates, const RunFacts& facts);
std::string junit_report(const std::vector<Checked<TwoChannelRate>>& rates, const RunFacts& facts);
std::string junit_report(const std::vector<Checked<LinkTestRate>>& rates, const RunFacts& facts);

// A station's JUnit file: a testsuite per device (junit_suite(), named by
// the device's serial; junit_not_checked() for a device that was not
// checked, with why), and one failed testsuite "station" with `problem`
// when it is not empty (fewer devices answered than expected).
std::string junit_suite(
    const std::vector<Checked<TwoChannelRate>>& rates, const RunFacts& facts, const std::string& name);
std::string junit_suite(const std::vector<Checked<LinkTestRate>>& rates, const RunFacts& facts, const std::string& name);
std::string junit_not_checked(const RunFacts& facts, const std::string& name, const std::string& why);
std::string junit_station(const std::vector<std::string>& suites, const std::string& problem);
// "device N: TYPE, serial SERIAL, channels NAME0 and NAME1", N the device's index.
std::string station_device_line(const RunFacts& facts);

// A JSON string literal of text (quotes, backslashes and control bytes escaped).
std::string json_string(const std::string& text);
// text with & < > " escaped, for XML attributes and text.
std::string xml_text(const std::string& text);
// A plain decimal number with `digits` after the point: never exponent form.
std::string decimal(double value, int digits);

}  // namespace traffic_check

#endif
