// What the check prints and writes: a line per rate as it ends, the table
// of all rates, and on request a JSON report and a JUnit file.
#ifndef TRAFFIC_CHECK_REPORT_H
#define TRAFFIC_CHECK_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "traffic_check/rate_run.h"

namespace traffic_check {

struct Judged {
    RateRun run;
    Verdict verdict;
};

void print_rate_line(const Judged& judged, std::FILE* out);
void print_table(const std::vector<Judged>& rates, std::FILE* out);

// Both return false when the file cannot be written.
bool write_json(const std::string& path, const std::vector<Judged>& rates, const BoardInfo& board, bool interrupted);
bool write_junit(const std::string& path, const std::vector<Judged>& rates);

// A JSON string literal of text (quotes, backslashes and control bytes escaped).
std::string json_string(const std::string& text);
// text with & < > " escaped, for XML attributes and text.
std::string xml_text(const std::string& text);

}  // namespace traffic_check

#endif
