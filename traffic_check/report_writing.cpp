#include "traffic_check/report_writing.h"

#include <cstdio>
#include <utility>

namespace traffic_check {

int finish_reports(int status, platform::ReportFile& json, const std::string& json_text, platform::ReportFile& junit,
    const std::string& junit_text) {
    for (const auto& [file, text] : {std::pair{&json, &json_text}, std::pair{&junit, &junit_text}}) {
        if (!file->prepared()) continue;
        const std::string problem = file->commit(*text);
        if (problem.empty()) continue;
        std::fprintf(stderr, "traffic_check: %s\n", problem.c_str());
        status = kExitFail;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "traffic_check: some of the output could not be written\n");
        status = kExitFail;
    }
    return status;
}

}  // namespace traffic_check
