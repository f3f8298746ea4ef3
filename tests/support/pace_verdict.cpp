/*
 * Sorts rates into passed, failed on the host's pace alone and really failed, from the text a run
 * printed. A line first has the start of its verdict located; the reasons behind a FAIL are then
 * split and each is held against one pattern. The counts, exit statuses, line searches and the
 * removal of pace reasons build on those steps. The JSON reader cuts out its own lists of reasons
 * and shares just the pattern.
 */
#include "support/pace_verdict.h"

#include <sstream>
#include <vector>

namespace {

constexpr const char* kPass = ", PASS";
constexpr const char* kFail = ", FAIL: ";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where the verdict of a rate line starts (", PASS" or ", FAIL: "), or npos.
// A terminal's line may end in "\r".
size_t verdict_at(std::string& line) {
    // This shortens the caller's string, so the position returned and any later substr refer to
    // the line without its "\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The blank before and the colon after keep out table headings such as "kbit/s    sent  lost".
    if (line.find(" kbit/s: ") == std::string::npos) return std::string::npos;
    // FAIL may stand anywhere, because its reasons follow it. PASS counts at the very end alone,
    // so a line ending in ", PASS?" has no verdict.
    const size_t fail = line.find(kFail);
    if (fail != std::string::npos) return fail;
    return ends_with(line, kPass) ? line.size() - std::string(kPass).size() : std::string::npos;
}

// The reasons of a FAIL whose verdict starts at `at`, split at "; ".
std::vector<std::string> reasons_after(const std::string& line, size_t at) {
    // With nothing after ", FAIL: " the result is one empty reason, not an empty list. That reason
    // is no pace reason, so such a line is judged failed.
    const std::string reasons = line.substr(at + std::string(kFail).size());
    std::vector<std::string> split;
    for (size_t from = 0, end;; from = end + 2) {
        end = reasons.find("; ", from);
        split.push_back(reasons.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) return split;
    }
}

}  // namespace

bool is_pace_reason(const std::string& reason) {
    // A direction ("can0->can1") or a sender ("on can0"); a folded
    // consequence would add " (following from it: ...)", which this refuses.
    static const std::regex pace(
        "load [0-9]+\\.[0-9]{2} of the [0-9]+\\.[0-9]{2} asked (on )?[^ ;()]+: the host fell behind");
    // regex_match must cover the whole reason, so extra words before or after the pattern make it
    // a real one.
    return std::regex_match(reason, pace);
}

RateVerdict rate_verdict(std::string line) {
    const size_t at = verdict_at(line);
    if (at == std::string::npos) return RateVerdict::not_a_rate_line;
    // verdict_at found either a FAIL or a PASS at this position, so whatever is not FAIL here is a
    // PASS.
    if (line.compare(at, std::string(kFail).size(), kFail) != 0) return RateVerdict::passed;
    for (const std::string& reason : reasons_after(line, at)) {
        if (!is_pace_reason(reason)) return RateVerdict::failed;
    }
    return RateVerdict::only_the_host_behind;
}

RateVerdicts rate_verdicts(const std::string& output) {
    RateVerdicts verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        switch (rate_verdict(line)) {
            case RateVerdict::passed: ++verdicts.passed; break;
            case RateVerdict::only_the_host_behind: ++verdicts.only_the_host_behind; break;
            case RateVerdict::failed: ++verdicts.failed; break;
            case RateVerdict::not_a_rate_line: break;
        }
    }
    return verdicts;
}

std::string without_pace_reasons(std::string line) {
    // Copied before verdict_at can drop a "\r", so a line without a verdict goes back exactly as
    // it came.
    const std::string as_given = line;
    const size_t at = verdict_at(line);
    if (at == std::string::npos) return as_given;
    if (line.compare(at, std::string(kFail).size(), kFail) != 0) return line;
    std::string kept;
    bool any_kept = false;
    for (const std::string& reason : reasons_after(line, at)) {
        if (is_pace_reason(reason)) continue;
        // The flag decides about the separator, not whether kept is empty: an empty reason is kept
        // too, and a bare ", FAIL: " must not turn into a PASS.
        kept += (any_kept ? "; " : "") + reason;
        any_kept = true;
    }
    return line.substr(0, at) + (any_kept ? kFail + kept : std::string(kPass));
}

int status_passing_but_for_the_host(const std::string& output) {
    const RateVerdicts v = rate_verdicts(output);
    // One real failure outweighs any number of passes, and an output without a rate line must not
    // count as a success.
    if (v.failed > 0 || v.passed + v.only_the_host_behind == 0) return -1;
    return v.only_the_host_behind > 0 ? 1 : 0;
}

int status_passing_but_for_the_host_in_report(const std::string& json) {
    static const std::string kReasons = "\"reasons\": [";
    size_t rates = 0;
    size_t behind = 0;
    for (size_t at = json.find(kReasons); at != std::string::npos; at = json.find(kReasons, at + 1)) {
        ++rates;
        const size_t from = at + kReasons.size();
        const size_t end = json.find(']', from);
        if (end == std::string::npos) return -1;
        const std::string list = json.substr(from, end - from);
        // No reasons means the rate passed: it is counted in rates but not in behind.
        if (list.empty()) continue;
        // A reason with a quote, a bracket or an escape in it is no pace
        // reason, and splits into pieces that are none either.
        if (list.front() != '"' || list.back() != '"') return -1;
        const std::string reasons = list.substr(1, list.size() - 2);
        // The outer quotes are gone, so what parts two reasons is the four characters quote,
        // comma, blank, quote. In a", "b the separator is at 1, and the next piece starts at 1 + 4
        // = 5.
        for (size_t piece = 0;; piece += 4) {
            const size_t next = reasons.find("\", \"", piece);
            if (!is_pace_reason(reasons.substr(piece, next == std::string::npos ? std::string::npos : next - piece))) {
                return -1;
            }
            if (next == std::string::npos) break;
            piece = next;
        }
        // Reached when every piece was a pace reason; a rate with two of them still counts once.
        ++behind;
    }
    if (rates == 0) return -1;
    return behind > 0 ? 1 : 0;
}

namespace {

// Whether a rate line of the output whose text before its verdict is
// `wanted` passed, or failed on the host's pace alone.
template <typename Wanted>
bool some_line_passed_but_for_the_host(const std::string& output, Wanted wanted) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = verdict_at(line);
        // The text is tested before the verdict, so a matching line that really failed does not
        // end the search; a later one may still pass.
        if (at == std::string::npos || !wanted(line.substr(0, at))) continue;
        const RateVerdict verdict = rate_verdict(line);
        if (verdict == RateVerdict::passed || verdict == RateVerdict::only_the_host_behind) return true;
    }
    return false;
}

}  // namespace

bool passed_but_for_the_host(const std::string& output, const std::string& text) {
    return some_line_passed_but_for_the_host(
        output, [&](const std::string& before) { return ends_with(before, text); });
}

bool passed_but_for_the_host(const std::string& output, const std::regex& before_verdict) {
    return some_line_passed_but_for_the_host(output, [&](const std::string& before) {
        // Rates are padded on the left, as in "  500 kbit/s: ", and dropping the blanks lets a
        // pattern begin with the number.
        return std::regex_match(before.substr(before.find_first_not_of(' ')), before_verdict);
    });
}

std::string device_rate_lines(const std::string& output, int index) {
    // The colon and blank belong to the prefix, so index 1 does not pick up lines of "device 11:
    // ".
    const std::string prefix = "device " + std::to_string(index) + ": ";
    std::istringstream lines(output);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        line.erase(0, prefix.size());
        // rate_verdict works on its own copy, so the line is added as printed, less its prefix.
        if (rate_verdict(line) != RateVerdict::not_a_rate_line) found += line + "\n";
    }
    return found;
}
