// The end of a run's output: the reports written whole (each prepared one,
// by platform/report_file.h; the page drawn from the JSON report's text, the
// one source of both) and standard output flushed.
#ifndef TRAFFIC_CHECK_REPORT_WRITING_H
#define TRAFFIC_CHECK_REPORT_WRITING_H

#include <string>

#include "platform/report_file.h"

namespace traffic_check {

inline constexpr int kExitPass = 0;
inline constexpr int kExitFail = 1;
inline constexpr int kExitCannotStart = 2;

// The run's report files.
struct Reports {
    platform::ReportFile json;
    platform::ReportFile junit;
    platform::ReportFile html;
};

// Writes the prepared reports and flushes the output; the status, made
// kExitFail where that failed (each failure said on standard error).
// json_text is needed when the JSON report or the page is prepared.
int finish_reports(int status, Reports& reports, const std::string& json_text, const std::string& junit_text);

}  // namespace traffic_check

#endif
