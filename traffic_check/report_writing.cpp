/*
 * Draws the page in memory, commits the prepared reports, then flushes standard output; a failure
 * at one step does not skip the next, it only turns the status into kExitFail, even from
 * kExitCannotStart.
 */
#include "traffic_check/report_writing.h"

#include <cstdio>
#include <utility>

#include "traffic_check/html_report.h"

namespace traffic_check {

int finish_reports(int status, Reports& reports, const std::string& json_text, const std::string& junit_text) {
    std::string html_text;
    if (reports.html.prepared()) {
        const HtmlPage page = html_page(json_text);
        html_text = page.html;
        if (!page.error.empty()) {
            std::fprintf(stderr, "traffic_check: the page could not be drawn: %s\n", page.error.c_str());
            status = kExitFail;
        }
    }
    // The cast gives all three pairs one type, which the braced list needs: html_text is not
    // const, the other two are.
    for (const auto& [file, text] : {std::pair{&reports.json, &json_text}, std::pair{&reports.junit, &junit_text},
             std::pair{&reports.html, static_cast<const std::string*>(&html_text)}}) {
        // An empty page is not committed, while an empty JSON or JUnit text would be.
        if (!file->prepared() || (file == &reports.html && html_text.empty())) continue;
        const std::string problem = file->commit(*text);
        if (problem.empty()) continue;
        std::fprintf(stderr, "traffic_check: %s\n", problem.c_str());
        status = kExitFail;
    }
    // ferror also catches a write that failed earlier, which a flush that succeeds now would not
    // show.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "traffic_check: some of the output could not be written\n");
        status = kExitFail;
    }
    return status;
}

}  // namespace traffic_check
