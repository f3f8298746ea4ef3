// How a test that expects PASS reads traffic_check's rate lines. A busy
// host (two busy cores, a sanitizer) may not keep the load asked, and
// traffic_check rightly fails a rate for it ("load 0.04 of the 0.05 asked
// vxcan0->vxcan1: the host fell behind"). Such a test accepts that reason,
// and only that one, and asserts the relations it can see besides.
#pragma once

#include <regex>
#include <string>

enum class RateVerdict {
    passed,
    only_the_host_behind,  // FAIL, every reason a "host fell behind" one
    failed,
    not_a_rate_line,
};

// Whether a reason is the host's pace alone: "load 0.13 of the 0.25 asked
// can0->can1: the host fell behind" or "... asked on can0: ...", nothing
// folded into it.
bool is_pace_reason(const std::string& reason);

// The verdict of one line, "  500 kbit/s: ..., PASS" or "..., FAIL: a; b".
RateVerdict rate_verdict(std::string line);

struct RateVerdicts {
    size_t passed = 0;
    size_t only_the_host_behind = 0;
    size_t failed = 0;
};

RateVerdicts rate_verdicts(const std::string& output);

// A rate line as it reads without its pace reasons: "..., FAIL: a" for
// "..., FAIL: <pace>; a", "..., PASS" when nothing else is left. For a test
// that asserts the order or the words of the other reasons. Any other line is
// returned as it is.
std::string without_pace_reasons(std::string line);

// The exit status of a run whose rates all passed but for the host's pace:
// 0 when every rate line passed, 1 when some failed on the pace alone, and
// -1 (which no run ends with) when one failed for a real reason or there is
// no rate line at all.
int status_passing_but_for_the_host(const std::string& output);

// The same for a JSON report, for a run whose output cannot be seen: each
// rate's "reasons", every one a pace reason or none.
int status_passing_but_for_the_host_in_report(const std::string& json);

// Whether a rate line of the output holds `text` directly before its
// verdict (", PASS" or ", FAIL: ") and that verdict is a PASS or a FAIL on
// the host's pace alone.
bool passed_but_for_the_host(const std::string& output, const std::string& text);

// The same for a rate line whose text before its verdict, leading blanks
// left out, matches `before_verdict` whole.
bool passed_but_for_the_host(const std::string& output, const std::regex& before_verdict);

// A station's rate lines of device `index` ("device 1:   500 kbit/s: ..."),
// each without its "device 1: " in front, one per line.
std::string device_rate_lines(const std::string& output, int index);
