/*
 * Turns the finished results of a traffic check into text: summary lines and tables printed to a
 * stream, a JSON document, and JUnit XML. Two kinds of result are handled, the two-channel rate
 * and the link test rate, through overloads that the shared templates json_document and
 * junit_document choose by type. The JSON helpers append to one string stream, so their call order
 * is the order of the fields, and several of them start with a comma and count on an object that
 * is already open. Free text enters the JSON through json_string and the XML through xml_text. No
 * state is kept between calls.
 */
#include "traffic_check/report.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "device/error_codes.h"
#include "traffic_check/library_codes.h"
#include "traffic_check/markup_text.h"
#include "traffic_check/role_table.h"

#ifndef TRAFFIC_VERSION
// Used when the build defines no version. A build that does must define it as a quoted string,
// because json_head passes it to json_string.
#define TRAFFIC_VERSION "unknown"
#endif

namespace traffic_check {

namespace {

// The separator goes in front of a reason once there is text before it, so "a" and "b" give "a;
// b". An empty list gives an empty string, which lets the callers print the result after a verdict
// without testing for it.
std::string joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
    return text;
}

const char* last_error_name(uint8_t code) {
    // The code is the index, so the order of the names matters, and the bound in the next line
    // must grow with the array. Code 5 gives "CRC"; 6 and above give "unknown" instead of reading
    // past the end.
    static const char* const kNames[] = {"none", "ACK", "bit", "stuff", "form", "CRC"};
    return code < 6 ? kNames[code] : "unknown";
}

const char* error_state_name(uint8_t state) {
    // Indexed by the state in the same way as the names above: state 3 is "bus-off", 4 and above
    // are "unknown". The order and the bound must change together.
    static const char* const kNames[] = {"active", "warning", "passive", "bus-off"};
    return state < 4 ? kNames[state] : "unknown";
}

// null, or the count before and after its first fall: {"from": 5, "to": 0}.
std::string json_fall(const CountFall& fall) {
    // A JSON null keeps "never fell" apart from a fall to zero, which is written as an object.
    if (!fall.fell) return "null";
    return "{\"from\": " + std::to_string(fall.from) + ", \"to\": " + std::to_string(fall.to) + "}";
}

double seconds(uint64_t ns) { return double(ns) / 1e9; }

// Every library code the rates met, each once.
template <typename Rates, typename RunOf>
std::set<int32_t> codes_of(const Rates& rates, RunOf run_of) {
    std::set<int32_t> codes;
    // merge takes over the codes not yet held and leaves the others behind. The set also sorts, so
    // the footnote and the JSON list codes in ascending number, whatever rate met them first.
    for (const auto& rate : rates) codes.merge(codes_met(run_of(rate)));
    return codes;
}

// Below the table, what each code the reasons name means.
void print_code_footnote(const std::set<int32_t>& codes, std::FILE* out) {
    for (const int32_t code : codes) std::fprintf(out, "code %d: %s\n", int(code), pelax::code_meaning(code).c_str());
}

// The report's "codes": each code met, the board information's too, and its meaning.
void json_codes(std::ostringstream& j, std::set<int32_t> codes, int32_t board_code) {
    // The set is taken by value, so adding the board's code does not change the caller's set. Zero
    // stands for board information that was read, and is not added here.
    if (board_code != 0) codes.insert(board_code);
    j << ",\n  \"codes\": {";
    bool first = true;
    for (const int32_t code : codes) {
        // A JSON key must be a string, so the number is turned into text and quoted: code 5
        // becomes "5".
        j << (first ? "" : ", ") << json_string(std::to_string(code)) << ": " << json_string(pelax::code_meaning(code));
        first = false;
    }
    j << "}";
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for
        // control characters below. The cast keeps such bytes out of that branch.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The strings put into the XML attributes below go through here, so the escaping they need is
// decided in one place, markup_text.
std::string xml_text(const std::string& text) { return markup_text(text, false); }

std::string decimal(double value, int digits) {
    // JSON has no way to write NaN or infinity, so such a value is reported as 0 and the document
    // still parses.
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Both forms must start with the word "device": station_device_line cuts that word off and puts a
// numbered one in its place.
std::string device_line(const RunFacts& facts) {
    // With a code other than zero, the hardware type and serial are left out and the code's text
    // takes their place. The channel names are printed in both cases.
    if (facts.board_code != 0) {
        return "device: unknown (its board information could not be read: " + pelax::code_text(facts.board_code) +
               "), channels " + facts.device.channel[0] + " and " + facts.device.channel[1];
    }
    return "device: " + facts.device.hardware_type + ", serial " +
           (facts.device.serial.empty() ? std::string("none") : facts.device.serial) + ", channels " +
           facts.device.channel[0] + " and " + facts.device.channel[1];
}

// The names go unused here, since the line gives only the two directions' sent counts. The
// parameter stays so that the call has the same form as for a link test rate.
void print_rate_line(const Checked<TwoChannelRate>& j, const ChannelNames&, std::FILE* out) {
    const RateResult& r = j.rate.result;
    std::fprintf(out, "%5u kbit/s: %" PRIu64 " and %" PRIu64 " frames sent, %s%s\n", r.kbit, r.direction[0].sent,
        r.direction[1].sent, j.verdict.pass ? "PASS" : "FAIL: ", joined(j.verdict.reasons).c_str());
}

namespace {

// A latency in 6 characters at most: "232us", "1.9ms", "15ms", "1.50s".
std::string short_latency(double us) {
    char text[16];
    // The limits are tested before rounding, so a value just under one rounds up within its own
    // unit: 999.6 gives "1000us", not "1.0ms", and 9999 gives "10.0ms". Both still take six
    // characters.
    if (us < 1000) {
        std::snprintf(text, sizeof text, "%.0fus", us);
    } else if (us < 10'000) {
        std::snprintf(text, sizeof text, "%.1fms", us / 1000);
    } else if (us < 1'000'000) {
        std::snprintf(text, sizeof text, "%.0fms", us / 1000);
    } else {
        // The cap holds the longest result to "999.00s", which fills the tables' latency column of
        // seven.
        std::snprintf(text, sizeof text, "%.2fs", std::min(us / 1e6, 999.0));
    }
    return text;
}

// The five count columns of a table row: lost, dup, ord, bad, fgn.
using CountRow = std::array<uint64_t, 5>;
using CountWidths = std::array<int, 5>;

// Each count column as wide as its largest count, and at least as its
// heading: a count is never cut or clipped, and the table keeps its 80
// columns while the counts fit.
CountWidths count_widths(const std::vector<CountRow>& rows) {
    // The starting widths are the least each column gets. They stand in the order of CountRow, and
    // the first is one wider than its heading "lost".
    CountWidths widths = {5, 3, 3, 3, 3};
    for (const CountRow& row : rows) {
        // The width is the number of decimal digits: a lost count of 1234567 widens that column
        // from 5 to 7, while 42 leaves it at 5.
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], int(std::to_string(row[i]).size()));
    }
    return widths;
}

// Taking the headings as a reference to an array of exactly five lets the compiler refuse a list
// that does not match the five widths.
void print_count_headings(const CountWidths& w, const char* const (&headings)[5], std::FILE* out) {
    for (size_t i = 0; i < w.size(); ++i) std::fprintf(out, " %*s", w[i], headings[i]);
}

void print_counts(const CountWidths& w, const CountRow& row, std::FILE* out) {
    // The star takes the column's width from the argument list, where printf expects an int; that
    // is why CountWidths holds int and not size_t. The space before each column keeps neighbours
    // apart when a count fills its width.
    for (size_t i = 0; i < w.size(); ++i) std::fprintf(out, " %*" PRIu64, w[i], row[i]);
}

constexpr const char* kCountHeadings[5] = {"lost", "dup", "ord", "bad", "fgn"};
// Blank headings for the second heading line of the two-channel table. They pad the count columns
// so that the channel names after them land under their own TEC/REC headings.
constexpr const char* kNoHeadings[5] = {"", "", "", "", ""};

CountRow counts_of(const RateResult& r) {
    const SequenceCounts& a = r.direction[0].counts;
    const SequenceCounts& b = r.direction[1].counts;
    // One row covers both directions: 2 lost one way and 3 the other show as 5. An interrupted
    // rate shows 0 lost, as its JSON record does, while the other four counts are kept.
    return {r.interrupted ? 0 : a.lost + b.lost, a.duplicated + b.duplicated, a.reordered + b.reordered,
        a.corrupted + b.corrupted, a.foreign + b.foreign};
}

CountRow counts_of(const RoleFindings& c, bool interrupted) {
    const RoleCounts& n = c.counts;
    // The order must match kCountHeadings, as in the overload above. An interrupted rate again
    // shows 0 lost.
    return {interrupted ? 0 : n.lost, n.duplicated, n.reordered, n.corrupted, n.foreign};
}

// Under a table: a latency that could not be read from the device's time
// stamps, and so is known only to within the loop's rest.
void print_resolution_note(uint32_t kbit, const std::string& where, const Latency& latency, std::FILE* out) {
    // No note without samples, nor for a resolution of one microsecond or finer. Callers can
    // therefore pass each latency without checking it first.
    if (latency.samples == 0 || latency.resolution_us <= 1) return;
    std::fprintf(out, "%6u latency %s timed when taken, to within %s: the device's time stamps could not be used\n",
        kbit, where.c_str(), short_latency(latency.resolution_us).c_str());
}

}  // namespace

void print_table(const std::vector<Checked<TwoChannelRate>>& rates, const ChannelNames& names, std::FILE* out) {
    std::vector<CountRow> rows;
    // One row per rate in the order of the rates, so rows[i] below belongs to rates[i]. The widths
    // need all rows at once, before the heading is printed, because headings and counts share
    // them.
    for (const Checked<TwoChannelRate>& j : rates) rows.push_back(counts_of(j.rate.result));
    const CountWidths widths = count_widths(rows);
    std::fprintf(out, "\n%6s %8s %8s", "kbit/s", "sent 0>1", "sent 1>0");
    print_count_headings(widths, kCountHeadings, out);
    std::fprintf(out, " %7s %7s %7s %4s\n", "lat p99", "TEC/REC", "TEC/REC", "");
    // A second heading line names the channel of each TEC/REC column. The fields repeat the widths
    // of the line above, and %7.7s cuts a longer name to seven characters so that nothing after it
    // shifts.
    std::fprintf(out, "%6s %8s %8s", "", "", "");
    print_count_headings(widths, kNoHeadings, out);
    std::fprintf(out, " %7s %7.7s %7.7s %4s\n", "", names.name[0].c_str(), names.name[1].c_str(), "");
    for (size_t i = 0; i < rates.size(); ++i) {
        const Checked<TwoChannelRate>& j = rates[i];
        const RateResult& r = j.rate.result;
        // The table has one latency column, so it shows the worse of the two directions: 232 and
        // 1900 microseconds give "1.9ms".
        const double p99 = std::max(j.rate.latency[0].p99_us, j.rate.latency[1].p99_us);
        char errors[2][32];
        for (int ch = 0; ch < 2; ++ch) {
            // Each counter is capped at 999 for display, which keeps the pair within "999/999",
            // the seven characters of its column. The JSON report writes the counters without this
            // cap.
            std::snprintf(errors[ch], sizeof errors[ch], "%d/%d", std::min(r.errors[ch].highest_tec, 999),
                std::min(r.errors[ch].highest_rec, 999));
        }
        std::fprintf(out, "%6u %8" PRIu64 " %8" PRIu64, r.kbit, r.direction[0].sent, r.direction[1].sent);
        print_counts(widths, rows[i], out);
        std::fprintf(out, " %7s %7s %7s %4s\n", short_latency(p99).c_str(), errors[0], errors[1],
            j.verdict.pass ? "PASS" : "FAIL");
    }
    // The load achieved, under the table, for each direction that fell short
    // of the load asked (a rate that never sent, its bring-up refused, has none).
    for (const Checked<TwoChannelRate>& j : rates) {
        const RateResult& r = j.rate.result;
        for (int d = 0; d < 2; ++d) {
            const DirectionResult& dir = r.direction[d];
            // Passed over are an interrupted rate, a rate that checked nothing, a direction with
            // no load asked, and one that reached at least kLeastLoadShare of its load. The share
            // is multiplied by the load asked, not compared with a quotient, so no division by
            // zero can arise.
            if (r.interrupted || j.rate.checked_ns == 0 || dir.load_asked <= 0 ||
                dir.load >= kLeastLoadShare * dir.load_asked)
                continue;
            // Direction d runs from channel d to channel 1 - d, so direction 0 is printed as 0 to
            // 1 and direction 1 as 1 to 0. The same rule holds for the latency notes and the JSON.
            std::fprintf(out, "%6u load %s->%s %s of the %s asked\n", r.kbit, names.name[d].c_str(),
                names.name[1 - d].c_str(), decimal(dir.load, 2).c_str(), decimal(dir.load_asked, 2).c_str());
        }
    }
    for (const Checked<TwoChannelRate>& j : rates) {
        for (int d = 0; d < 2; ++d) {
            print_resolution_note(
                j.rate.result.kbit, names.name[d] + "->" + names.name[1 - d], j.rate.latency[d], out);
        }
    }
    print_code_footnote(codes_of(rates, [](const Checked<TwoChannelRate>& j) { return j.rate.result; }), out);
}

namespace {

// The report's fields before its rates: the program, the options, the device.
void json_head(std::ostringstream& j, const RunFacts& facts) {
    const BoardInfo& board = facts.board;
    const Options& o = facts.options;
    j << "{\n  \"program\": {\"name\": \"traffic_check\", \"version\": " << json_string(TRAFFIC_VERSION) << "},\n";
    j << "  \"started\": " << json_string(facts.started_utc) << ",\n";
    j << "  \"options\": {\"rates\": [";
    // The separator is written before each item but the first, so the list has no trailing comma,
    // which JSON forbids. The other lists in the report are built the same way.
    for (size_t i = 0; i < o.rates_kbit.size(); ++i) j << (i ? ", " : "") << o.rates_kbit[i];
    // The load is held as a fraction and reported as a percentage: 0.5 is written as 50. With no
    // decimals asked for, these figures are rounded to whole numbers.
    j << "], \"seconds\": " << decimal(o.seconds, 0) << ", \"load_percent\": " << decimal(o.load * 100, 0)
      << ", \"drain_seconds\": " << decimal(o.drain_seconds, 0)
      << ", \"expect_hardware\": " << json_string(o.expect_hardware);
    // The link_test object is written only when roles were given. A reader of the report has to
    // allow for the key being absent.
    if (!o.roles.empty()) {
        j << ", \"link_test\": {\"channels\": [";
        for (size_t i = 0; i < o.channels.size(); ++i) j << (i ? ", " : "") << o.channels[i];
        j << "], \"roles\": [";
        for (size_t i = 0; i < o.roles.size(); ++i) j << (i ? ", " : "") << json_string(role_name(o.roles[i]));
        j << "], \"in_flight\": " << o.in_flight << ", \"id\": " << o.sequence_id
          << ", \"extended\": " << (o.extended ? "true" : "false") << ", \"count\": " << o.count << "}";
    }
    j << "},\n";
    j << "  \"device\": {\"hardware_type\": " << json_string(facts.device.hardware_type)
      << ", \"serial\": " << json_string(facts.device.serial) << ", \"channels\": ["
      << json_string(facts.device.channel[0]) << ", " << json_string(facts.device.channel[1])
      << "], \"board_code\": " << facts.board_code << "},\n";
    // The int conversion makes can_Num print as a number even if its type is a character type,
    // which a stream would write as a character. The two text fields are passed with their size as
    // a bound, and then made printable before they are quoted.
    j << "  \"board\": {\"hw_Version\": " << board.hw_Version << ", \"fw_Version\": " << board.fw_Version
      << ", \"dr_Version\": " << board.dr_Version << ", \"in_Version\": " << board.in_Version
      << ", \"can_Num\": " << int(board.can_Num) << ", \"str_Serial_Num\": "
      << json_string(pelax::printable_text(pelax::field_text(board.str_Serial_Num, sizeof board.str_Serial_Num)))
      << ", \"str_hw_Type\": "
      << json_string(pelax::printable_text(pelax::field_text(board.str_hw_Type, sizeof board.str_hw_Type))) << "},\n";
    j << "  \"device_close_code\": " << facts.close_code << ",\n  \"library_deinit_code\": " << facts.deinit_code
      << ",\n";
    // The "rates" array is left open on purpose: json_document writes the records into it and then
    // closes it.
    j << "  \"interrupted\": " << (facts.interrupted ? "true" : "false") << ",\n  \"rates\": [";
}

void json_reasons(std::ostringstream& j, const Verdict& verdict) {
    // Starts with a comma, so the caller must have an object open with at least one field in it.
    // json_errors, json_traffic, json_reading and json_time_line follow the same rule.
    j << ", \"pass\": " << (verdict.pass ? "true" : "false") << ", \"reasons\": [";
    for (size_t k = 0; k < verdict.reasons.size(); ++k) j << (k ? ", " : "") << json_string(verdict.reasons[k]);
    j << "]";
}

void json_errors(std::ostringstream& j, const ChannelErrorResult& e, const ChannelCallFailure& f) {
    // Shared by both kinds of check, so a key changed here changes in both reports. The fields are
    // added flat to the channel's object, with no object of their own.
    j << ", \"error_read_code\": " << e.read_code << ", \"highest_tec\": " << e.highest_tec
      << ", \"highest_rec\": " << e.highest_rec << ", \"final_tec\": " << e.final_tec
      << ", \"final_rec\": " << e.final_rec << ", \"bus_offs\": " << e.bus_offs << ", \"overruns\": " << e.overruns
      << ", \"last_error\": " << json_string(last_error_name(e.last_error))
      << ", \"worst_error_state\": " << json_string(error_state_name(e.worst_state))
      << ", \"last_error_when_passive\": " << json_string(last_error_name(e.passive_last_error))
      << ", \"bus_off_count_fell\": " << json_fall(e.bus_off_fall)
      << ", \"overrun_count_fell\": " << json_fall(e.overrun_fall)
      << ", \"failed_call\": " << json_string(f.operation != nullptr ? f.operation : "")
      << ", \"failed_call_code\": " << f.code;
}

void json_latency(std::ostringstream& j, const Latency& l) {
    // Unlike its neighbours, this writes a whole object without a leading comma. The caller has to
    // write the key first, such as "latency_us" or "round_trip_us".
    j << "{\"median\": " << decimal(l.median_us, 3) << ", \"p99\": " << decimal(l.p99_us, 3)
      << ", \"max\": " << decimal(l.max_us, 3) << ", \"samples\": " << l.samples
      << ", \"resolution\": " << decimal(l.resolution_us, 3) << ", \"distribution\": [";
    for (size_t i = 0; i < l.distribution.size(); ++i) {
        const LatencyBin& bin = l.distribution[i];
        j << (i ? ", " : "") << "{\"from\": " << decimal(bin.from_us, 3) << ", \"to\": " << decimal(bin.to_us, 3)
          << ", \"count\": " << bin.count << "}";
    }
    j << "]}";
}

// A lane's figures in one bucket of the time line, after its name; load: of
// the bus at `bitrate`, over the bucket's time.
void json_traffic(std::ostringstream& j, const TrafficTotals& t, const TimeBucket& bucket, uint32_t kbit) {
    // The bucket must not end before it starts: seconds takes an unsigned count, and a negative
    // difference would wrap to a huge span.
    const double span = seconds(bucket.to_ns - bucket.from_ns);
    // The load is the bits carried over the bits the bus could carry in the span. For 125000 bits
    // in 0.5 s at 500 kbit/s that is 125000 / (0.5 * 500 * 1000) = 0.5. An empty span or a zero
    // bit rate gives 0 and avoids the division.
    const double load = span > 0 && kbit > 0 ? double(t.bits) / (span * kbit * 1000.0) : 0;
    j << ", \"sent\": " << t.sent << ", \"received\": " << t.received << ", \"lost\": " << t.lost
      << ", \"duplicated\": " << t.duplicated << ", \"reordered\": " << t.reordered
      << ", \"corrupted\": " << t.corrupted << ", \"load\": " << decimal(load, 4);
}

void json_reading(std::ostringstream& j, const ErrorReading& e) {
    // Nulls keep a bucket without a reading apart from one where the counters were read as zero.
    // The three keys are present either way.
    if (!e.read) {
        j << ", \"tec\": null, \"rec\": null, \"error_state\": null";
        return;
    }
    j << ", \"tec\": " << e.tec << ", \"rec\": " << e.rec
      << ", \"error_state\": " << json_string(error_state_name(e.state));
}

// The time line: a record per bucket, its figures written by bucket_record(bucket).
template <typename BucketRecord>
void json_time_line(std::ostringstream& j, const std::vector<TimeBucket>& buckets, BucketRecord bucket_record) {
    j << ", \"time_line\": [";
    for (size_t i = 0; i < buckets.size(); ++i) {
        const TimeBucket& b = buckets[i];
        j << (i ? ", " : "") << "{\"from_s\": " << decimal(seconds(b.from_ns), 3)
          << ", \"to_s\": " << decimal(seconds(b.to_ns), 3);
        // The callback gets only the bucket and writes to the stream it captured, which must be
        // the same stream as j. It runs inside the open object, so its first field needs a leading
        // comma.
        bucket_record(b);
        j << "}";
    }
    j << "]";
}

struct JunitCase {
    std::string name;
    double seconds;
    // Not owned. It points into the rates given to junit_document, which must stay alive and
    // unmoved until junit_text has returned.
    const Verdict* verdict;
};

// An XML document may have one declaration, at its very start. Only junit_report and junit_station
// add it; junit_suite leaves it out so that its text can be placed inside a larger document.
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A testsuite element of the cases, named `name`.
std::string junit_text(const std::vector<JunitCase>& cases, const RunFacts& facts, const std::string& name) {
    // The totals are attributes of the opening tag, so the cases are gone through once to add them
    // up before the first output, and again to write them.
    size_t failures = 0;
    double total = 0;
    for (const JunitCase& c : cases) {
        failures += c.verdict->pass ? 0 : 1;
        total += c.seconds;
    }
    std::ostringstream x;
    x << "<testsuite name=\"" << xml_text(name) << "\" tests=\"" << cases.size() << "\" failures=\"" << failures
      << "\" time=\"" << decimal(total, 3) << "\" timestamp=\"" << xml_text(facts.started_utc)
      << "\">\n  <properties>\n    <property name=\"device\" value=\"" << xml_text(device_line(facts))
      << "\"/>\n  </properties>\n";
    for (const JunitCase& c : cases) {
        x << "  <testcase classname=\"traffic_check\" name=\"" << xml_text(c.name) << "\" time=\""
          << decimal(c.seconds, 3) << "\"";
        // A passed case is closed at once. A failed one holds a failure element, with its reasons
        // joined into a single message.
        if (c.verdict->pass) {
            x << "/>\n";
        } else {
            x << ">\n    <failure message=\"" << xml_text(joined(c.verdict->reasons)) << "\"/>\n  </testcase>\n";
        }
    }
    x << "</testsuite>\n";
    return x.str();
}

// A two-channel rate's record, after its kbit and reasons.
void json_record(std::ostringstream& j, const TwoChannelRate& run, const RunFacts& facts) {
    const RateResult& r = run.result;
    j << ", \"interrupted\": " << (r.interrupted ? "true" : "false")
      << ", \"checked_s\": " << decimal(seconds(run.checked_ns), 3)
      << ", \"drain_s\": " << decimal(seconds(run.drain_ns), 3) << ", \"init_code\": [" << r.init_code[0] << ", "
      << r.init_code[1] << "], \"open_code\": [" << r.open_code[0] << ", " << r.open_code[1]
      << "], \"close_code\": [" << r.close_code[0] << ", " << r.close_code[1] << "], \"directions\": [";
    for (int d = 0; d < 2; ++d) {
        const DirectionResult& dir = r.direction[d];
        const SequenceCounts& c = dir.counts;
        const Latency& l = run.latency[d];
        // The "due" figure is the sum of the frames sent and the two shortfalls: 990 sent, 4
        // refused_due and 6 behind_due give 1000. For an interrupted rate "lost" is written as 0,
        // and the frames still under way are given separately by in_flight.
        j << (d ? ", " : "") << "{\"from\": " << json_string(facts.device.channel[d])
          << ", \"to\": " << json_string(facts.device.channel[1 - d]) << ", \"sent\": " << dir.sent
          << ", \"due\": " << dir.sent + dir.refused_due + dir.behind_due << ", \"behind_due\": " << dir.behind_due
          << ", \"queue_full_s\": " << decimal(seconds(dir.queue_full_ns), 3)
          << ", \"load\": " << decimal(dir.load, 4) << ", \"load_asked\": " << decimal(dir.load_asked, 4)
          << ", \"received\": " << c.received << ", \"lost\": " << (r.interrupted ? 0 : c.lost)
          << ", \"in_flight\": " << in_flight(r, d) << ", \"duplicated\": " << c.duplicated
          << ", \"reordered\": " << c.reordered << ", \"corrupted\": " << c.corrupted
          << ", \"late_from_earlier_rate\": " << c.late << ", \"foreign\": " << c.foreign
          << ", \"drained\": " << (dir.drained ? "true" : "false") << ", \"latency_us\": ";
        json_latency(j, l);
        j << "}";
    }
    j << "], \"channels\": [";
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelErrorResult& e = r.errors[ch];
        const ChannelCallFailure& f = r.call_failure[ch];
        j << (ch ? ", " : "") << "{\"name\": " << json_string(facts.device.channel[ch]);
        json_errors(j, e, f);
        j << "}";
    }
    j << "]";
    // The lambda holds references to j, facts and r, which is enough because json_time_line calls
    // it and returns before they go. In this record traffic is indexed by direction and errors by
    // channel.
    json_time_line(j, run.time_line, [&](const TimeBucket& b) {
        j << ", \"directions\": [";
        for (int d = 0; d < 2; ++d) {
            j << (d ? ", " : "") << "{\"from\": " << json_string(facts.device.channel[d]);
            json_traffic(j, b.traffic[d], b, r.kbit);
            j << "}";
        }
        j << "], \"channels\": [";
        for (int ch = 0; ch < 2; ++ch) {
            j << (ch ? ", " : "") << "{\"name\": " << json_string(facts.device.channel[ch]);
            json_reading(j, b.errors[ch]);
            j << "}";
        }
        j << "]";
    });
}

std::string junit_name(const TwoChannelRate& run, const RunFacts& facts) {
    const std::string& a = facts.device.channel[0];
    const std::string& b = facts.device.channel[1];
    // With channels A and B at 500 this gives "500 kbit/s: two-channel check A->B and B->A". The
    // bit rate keeps the test cases of one suite apart.
    return std::to_string(run.result.kbit) + " kbit/s: two-channel check " + a + "->" + b + " and " + b + "->" + a;
}

// A link test rate's record, after its kbit and reasons.
void json_record(std::ostringstream& j, const LinkTestRate& r, const RunFacts& facts) {
    j << ", \"interrupted\": " << (r.interrupted ? "true" : "false")
      << ", \"ended_by_signal\": " << (r.ended_by_signal ? "true" : "false")
      << ", \"checked_s\": " << decimal(seconds(r.checked_ns), 3)
      << ", \"drain_s\": " << decimal(seconds(r.drain_ns), 3) << ", \"channels\": [";
    for (size_t k = 0; k < r.channels.size(); ++k) {
        const RoleFindings& c = r.channels[k];
        const RoleCounts& n = c.counts;
        // The name is looked up by c.channel, not by k, because k is only the place in the list.
        // If the sole entry is for channel 1, then k is 0 and the name is channel[1].
        j << (k ? ", " : "") << "{\"name\": " << json_string(facts.device.channel[c.channel])
          << ", \"role\": " << json_string(role_name(c.role)) << ", \"init_code\": " << c.init_code
          << ", \"open_code\": " << c.open_code << ", \"close_code\": " << c.close_code << ", \"sent\": " << n.sent
          << ", \"expected\": " << c.expected << ", \"due\": " << n.sent + c.refused_due + c.behind_due
          << ", \"behind_due\": " << c.behind_due << ", \"queue_full_s\": " << decimal(seconds(c.queue_full_ns), 3)
          << ", \"window_full_s\": " << decimal(seconds(c.window_full_ns), 3)
          << ", \"window_widest\": " << c.window_widest
          << ", \"load\": " << decimal(c.load, 4) << ", \"load_asked\": " << decimal(c.load_asked, 4)
          << ", \"received\": " << n.received << ", \"lost\": " << (r.interrupted ? 0 : n.lost)
          << ", \"late\": " << n.late << ", \"duplicated\": " << n.duplicated << ", \"reordered\": " << n.reordered
          << ", \"corrupted\": " << n.corrupted << ", \"foreign\": " << n.foreign
          << ", \"unanswered\": " << c.unanswered << ", \"drained\": " << (c.drained ? "true" : "false")
          << ", \"round_trip_us\": ";
        json_latency(j, c.latency);
        // json_latency has closed its own object, so these error fields go into the channel's
        // object, next to "round_trip_us" and not inside it.
        json_errors(j, c.errors, c.call_failure);
        j << "}";
    }
    j << "]";
    // Each bucket: a record per channel, its role's figures and its counters.
    json_time_line(j, r.time_line, [&](const TimeBucket& b) {
        j << ", \"channels\": [";
        // Lanes of a bucket follow the order of r.channels, so k indexes traffic and errors while
        // the name still goes by the device's channel number. The second limit keeps k within the
        // lanes a bucket has.
        for (size_t k = 0; k < r.channels.size() && k < kTimeLineLanes; ++k) {
            j << (k ? ", " : "") << "{\"name\": " << json_string(facts.device.channel[r.channels[k].channel]);
            json_traffic(j, b.traffic[k], b, r.kbit);
            json_reading(j, b.errors[k]);
            j << "}";
        }
        j << "]";
    });
}

std::string junit_name(const LinkTestRate& run, const RunFacts& facts) {
    std::string roles;
    for (const RoleFindings& c : run.channels) {
        // The separator is a plain character pointer, so one operand has to be a std::string for +
        // to join them. Two channels give the form "role on A, role on B".
        roles += (roles.empty() ? "" : ", ") + std::string(role_name(c.role)) + " on " + facts.device.channel[c.channel];
    }
    return std::to_string(run.kbit) + " kbit/s: " + roles;
}

// These overloads hide where each kind of rate keeps its figures, so that the templates below need
// no case of their own for either. A further kind of rate would need them too, with its own
// json_record and junit_name.
uint32_t kbit_of(const TwoChannelRate& run) { return run.result.kbit; }
uint32_t kbit_of(const LinkTestRate& run) { return run.kbit; }
// Gives the part of a rate that codes_met is called with: the inner result for a two-channel rate,
// the rate itself for a link test.
const RateResult& results_of(const TwoChannelRate& run) { return run.result; }
const LinkTestRate& results_of(const LinkTestRate& run) { return run; }

// The JSON report of either check: the head, a record per rate, the codes met.
template <typename Rate>
std::string json_document(const std::vector<Checked<Rate>>& rates, const RunFacts& facts) {
    std::ostringstream j;
    json_head(j, facts);
    for (size_t i = 0; i < rates.size(); ++i) {
        // Opens the record with its first field, which the comma-led fields of json_reasons and
        // json_record then follow. With no rates the loop writes nothing and the array is closed
        // empty, which is still valid JSON.
        j << (i ? ",\n" : "\n") << "    {\"kbit\": " << kbit_of(rates[i].rate);
        json_reasons(j, rates[i].verdict);
        json_record(j, rates[i].rate, facts);
        j << "}";
    }
    j << "\n  ]";
    // Comes after the array is closed, since "codes" is a field of the document and not of a rate.
    // The board's code is passed separately because it belongs to the run.
    json_codes(j, codes_of(rates, [](const Checked<Rate>& rate) { return results_of(rate.rate); }), facts.board_code);
    j << "\n}\n";
    return j.str();
}

// The JUnit testsuite of either check: a test case per rate.
template <typename Rate>
std::string junit_document(const std::vector<Checked<Rate>>& rates, const RunFacts& facts, const std::string& name) {
    std::vector<JunitCase> cases;
    for (const Checked<Rate>& j : rates) {
        // A case's time covers the checking and the draining after it: 10 s and 2 s are reported
        // as 12.000. The verdict is passed by address, so j must be a reference into rates and not
        // a copy.
        cases.push_back({junit_name(j.rate, facts), seconds(j.rate.checked_ns + j.rate.drain_ns), &j.verdict});
    }
    return junit_text(cases, facts, name);
}

}  // namespace

void print_rate_line(const Checked<LinkTestRate>& j, const ChannelNames& names, std::FILE* out) {
    std::string channels;
    for (const RoleFindings& c : j.rate.channels) {
        // Each channel adds its name, its role and a summary made by that role's entry in the role
        // table, so the wording of the counts is chosen per role.
        channels +=
            (channels.empty() ? "" : "; ") + names.name[c.channel] + " " + role_name(c.role) + ": " + role_entry(c.role).summary(c.counts);
    }
    std::fprintf(out, "%5u kbit/s: %s, %s%s\n", j.rate.kbit, channels.c_str(),
        j.verdict.pass ? "PASS" : "FAIL: ", joined(j.verdict.reasons).c_str());
}

void print_table(const std::vector<Checked<LinkTestRate>>& rates, const ChannelNames& names, std::FILE* out) {
    std::vector<CountRow> rows;
    for (const Checked<LinkTestRate>& j : rates) {
        // One row per channel of each rate. The printing loop below must go through rates and
        // channels in this same order, because it matches rows by a running number.
        for (const RoleFindings& c : j.rate.channels) rows.push_back(counts_of(c, j.rate.interrupted));
    }
    const CountWidths widths = count_widths(rows);
    std::fprintf(out, "\n%6s %-7s %-8s %7s %8s", "kbit/s", "channel", "role", "sent", "received");
    print_count_headings(widths, kCountHeadings, out);
    std::fprintf(out, " %7s %7s %4s\n", "lat p99", "TEC/REC", "");
    // Runs on across the rates and is not reset for each, since rows is one flat list. With two
    // channels per rate, the second rate starts at row 2.
    size_t row = 0;
    for (const Checked<LinkTestRate>& j : rates) {
        for (const RoleFindings& c : j.rate.channels) {
            const RoleCounts& n = c.counts;
            char errors[32];
            std::snprintf(errors, sizeof errors, "%d/%d", std::min(c.errors.highest_tec, 999),
                std::min(c.errors.highest_rec, 999));
            const char* short_role = role_entry(c.role).short_name;
            // Channel names are cut to seven characters and roles to eight to hold the columns in
            // place. The sent and received counts have least widths only, so a larger one widens
            // its line and is not cut.
            std::fprintf(out, "%6u %-7.7s %-8.8s %7" PRIu64 " %8" PRIu64, j.rate.kbit, names.name[c.channel].c_str(),
                short_role, n.sent, n.received);
            print_counts(widths, rows[row++], out);
            // A latency is shown for the echo_host role alone; the others get a dash, so that a
            // missing figure is not read as zero. The verdict belongs to the whole rate and is
            // repeated on each of its channels' lines.
            std::fprintf(out, " %7s %7s %4s\n",
                c.role == Role::echo_host ? short_latency(c.latency.p99_us).c_str() : "-", errors,
                j.verdict.pass ? "PASS" : "FAIL");
        }
    }
    // The load achieved, under the table, for each host or sender that fell short of the load asked.
    for (const Checked<LinkTestRate>& j : rates) {
        for (const RoleFindings& c : j.rate.channels) {
            // The same tests as in the two-channel table, made per channel. A role with no load
            // asked is passed over by the third one.
            if (j.rate.interrupted || j.rate.checked_ns == 0 || c.load_asked <= 0 ||
                c.load >= kLeastLoadShare * c.load_asked)
                continue;
            std::fprintf(out, "%6u load %s %s of the %s asked\n", j.rate.kbit, names.name[c.channel].c_str(),
                decimal(c.load, 2).c_str(), decimal(c.load_asked, 2).c_str());
        }
    }
    for (const Checked<LinkTestRate>& j : rates) {
        for (const RoleFindings& c : j.rate.channels) print_resolution_note(j.rate.kbit, "on " + names.name[c.channel], c.latency, out);
    }
    print_code_footnote(codes_of(rates, [](const Checked<LinkTestRate>& j) { return j.rate; }), out);
}

// The templates have internal linkage, so callers elsewhere reach them through these plain
// overloads, one for each kind of rate.
std::string json_report(const std::vector<Checked<TwoChannelRate>>& rates, const RunFacts& facts) {
    return json_document(rates, facts);
}
std::string json_report(const std::vector<Checked<LinkTestRate>>& rates, const RunFacts& facts) {
    return json_document(rates, facts);
}
std::string junit_report(const std::vector<Checked<TwoChannelRate>>& rates, const RunFacts& facts) {
    return kXmlDeclaration + junit_document(rates, facts, "traffic_check");
}
std::string junit_report(const std::vector<Checked<LinkTestRate>>& rates, const RunFacts& facts) {
    return kXmlDeclaration + junit_document(rates, facts, "traffic_check");
}
std::string junit_suite(
    const std::vector<Checked<TwoChannelRate>>& rates, const RunFacts& facts, const std::string& name) {
    // The caller chooses the suite's name here, which lets several devices' suites be told apart
    // once junit_station has put them together.
    return junit_document(rates, facts, name);
}
std::string junit_suite(const std::vector<Checked<LinkTestRate>>& rates, const RunFacts& facts, const std::string& name) {
    return junit_document(rates, facts, name);
}

// Stands in for a device's suite when no check was made. It counts as one failed test with the
// reason as its message, so a device left out shows up as a failure and not as a gap.
std::string junit_not_checked(const RunFacts& facts, const std::string& name, const std::string& why) {
    std::ostringstream x;
    x << "<testsuite name=\"" << xml_text(name) << "\" tests=\"1\" failures=\"1\" time=\"0.000\" timestamp=\""
      << xml_text(facts.started_utc) << "\">\n  <testcase classname=\"traffic_check\" name=\"device "
      << facts.device_index << "\" time=\"0.000\">\n    <failure message=\"" << xml_text(why)
      << "\"/>\n  </testcase>\n</testsuite>\n";
    return x.str();
}

std::string junit_station(const std::vector<std::string>& suites, const std::string& problem) {
    std::string x = kXmlDeclaration;
    x += "<testsuites name=\"traffic_check station\">\n";
    // The suites are inserted as they are, without escaping, so each must already be a complete
    // testsuite element with no XML declaration, as junit_suite and junit_not_checked return.
    for (const std::string& suite : suites) x += suite;
    // A problem with the station as a whole belongs to no device, so it gets a suite of its own
    // with one failed case. An empty string adds nothing.
    if (!problem.empty()) {
        x += "<testsuite name=\"station\" tests=\"1\" failures=\"1\" time=\"0.000\">\n  <testcase "
             "classname=\"traffic_check\" name=\"devices expected\" time=\"0.000\">\n    <failure message=\"" +
             xml_text(problem) + "\"/>\n  </testcase>\n</testsuite>\n";
    }
    x += "</testsuites>\n";
    return x;
}

std::string station_device_line(const RunFacts& facts) {
    // Cuts the six letters of "device" from the start and puts the numbered form there: for index
    // 2, "device: X, serial 7" becomes "device 2: X, serial 7".
    return "device " + std::to_string(facts.device_index) + device_line(facts).substr(std::strlen("device"));
}

}  // namespace traffic_check
