// The HTML page of a run, drawn from its JSON report alone: the figures on
// the page are the report's, so a page made after the run (--from-json) and
// one made by the run itself are the same page.
//
// One self-contained file: the style in it, the charts inline SVG, no script
// and nothing fetched. The verdict comes first, with the device and every
// reason; then, for a sweep, a row per rate; then each rate with its time
// line (frames per second each way, losses and other faults marked at the
// second they were seen, TEC and REC below), its latency distribution and
// the load asked against the load achieved. A link test's rates show each
// channel's role the same way. Every text taken from the report is escaped.
// It reads in black and white (lines told apart by dashes and marks, faults
// by their symbols and numbers) and at a phone's width.
#ifndef TRAFFIC_CHECK_HTML_REPORT_H
#define TRAFFIC_CHECK_HTML_REPORT_H

#include <string>

namespace traffic_check {

struct HtmlPage {
    std::string html;   // the page; empty when the report could not be read
    std::string error;  // why not: not JSON, or not a report of this program
};

HtmlPage html_page(const std::string& json_report);

// text with & < > " ' escaped, for HTML text and attribute values.
std::string html_text(const std::string& text);

}  // namespace traffic_check

#endif
