// The end of a run's output: the reports written whole (each prepared one,
// by platform/report_file.h) and standard output flushed.
#ifndef TRAFFIC_CHECK_REPORT_WRITING_H
#define TRAFFIC_CHECK_REPORT_WRITING_H

#include <string>

#include "platform/report_file.h"

namespace traffic_check {

inline constexpr int kExitPass = 0;
inline constexpr int kExitFail = 1;
inline constexpr int kExitCannotStart = 2;

// Writes the prepared reports and flushes the output; the status, made
// kExitFail where that failed (each failure said on standard error).
int finish_reports(int status, platform::ReportFile& json, const std::string& json_text, platform::ReportFile& junit,
    const std::string& junit_text);

}  // namespace traffic_check

#endif
