/*
 * Turns the text of a JSON report into one HTML page that carries its own style and drawings: the
 * verdict with its reasons, a table of the rates, then the charts of each rate. html_page() parses
 * the text and picks the page for a single report or for a station of devices; both use the same
 * section and chart writers, which append to one string stream in page order. Required members are
 * read through checking accessors that throw ForeignReport when one is missing or of the wrong
 * type, and html_page() turns that into an error text. Nothing is kept between calls.
 */
#include "traffic_check/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "traffic_check/markup_text.h"

namespace traffic_check {

namespace {

using Json = nlohmann::json;

// A report that parses but is not one of this program's.
struct ForeignReport : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Infinity and NaN become 0, since either would print as a word that SVG cannot take as a
// coordinate. snprintf cuts an overlong number to the buffer and still terminates it.
std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string whole(int64_t value) { return std::to_string(value); }

// A member of an object, which must be there.
const Json& member(const Json& object, const char* key) {
    // The type is tested before the key, so a wrong shape ends as a ForeignReport that names the
    // key. The reference returned points into the parsed report, which must outlive it.
    if (!object.is_object() || !object.contains(key)) throw ForeignReport(std::string("it has no \"") + key + "\"");
    return object.at(key);
}
const Json& array_member(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_array()) throw ForeignReport(std::string("its \"") + key + "\" is not a list");
    return value;
}
double number(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number()) throw ForeignReport(std::string("its \"") + key + "\" is not a number");
    return value.get<double>();
}
int64_t count(const Json& object, const char* key) {
    const Json& value = member(object, key);
    // The JSON text 3 passes and 3.0 does not, because the parser stores the second as floating
    // point.
    if (!value.is_number_integer()) throw ForeignReport(std::string("its \"") + key + "\" is not a whole number");
    return value.get<int64_t>();
}
std::string text(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) throw ForeignReport(std::string("its \"") + key + "\" is not a text");
    return value.get<std::string>();
}
bool flag(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_boolean()) throw ForeignReport(std::string("its \"") + key + "\" is not true or false");
    return value.get<bool>();
}
// Names, roles and reasons taken from the report have to pass through here before they go into the
// page, in attributes as well as in text. Numbers and the literals of this code are written as
// they are.
std::string escaped(const std::string& s) { return html_text(s); }

// One lane of a rate: a direction of the two-channel check, or a link
// test's channel in its role.
struct Lane {
    std::string name;        // "can0->can1", "can0 canfdtest host"
    // Points into the rate's JSON, as latency does, so a Lane is valid only while the report it
    // was made from exists unchanged.
    const Json* record;      // its record in the rate: sent, received, lost, ... load, latency
    const Json* latency;     // latency_us or round_trip_us
    std::string latency_of;  // what the latency measures
};

// The shape of the rate decides: with directions it is the two-channel check, without them a link
// test. lanes_of(), bucket_lane() and overview() all branch on this, so they agree on where the
// lanes are.
bool is_link_test(const Json& rate) { return !rate.contains("directions"); }

// Keeps the report's order. The position in this list is the lane index used afterwards for the
// line style, the row of the fault marks and the entry looked up in each bucket.
std::vector<Lane> lanes_of(const Json& rate) {
    std::vector<Lane> lanes;
    if (!is_link_test(rate)) {
        for (const Json& d : array_member(rate, "directions")) {
            lanes.push_back({text(d, "from") + "->" + text(d, "to"), &d, &member(d, "latency_us"),
                "from the transmit call to the bus's delivery"});
        }
        return lanes;
    }
    for (const Json& c : array_member(rate, "channels")) {
        lanes.push_back({text(c, "name") + " " + text(c, "role"), &c, &member(c, "round_trip_us"), "round trip"});
    }
    return lanes;
}

// The lane's figures in a time line bucket.
const Json& bucket_lane(const Json& bucket, const Json& rate, size_t lane) {
    // Buckets must list their lanes in the rate's order, since they are matched by index alone.
    // One with too few entries is refused, because indexing a const JSON array past its end is
    // undefined.
    const Json& lanes = array_member(bucket, is_link_test(rate) ? "channels" : "directions");
    if (lane >= lanes.size()) throw ForeignReport("a time line bucket lacks a lane");
    return lanes[lane];
}

// The channels whose counters a bucket holds: the two-channel check's two,
// or each link-test lane's own.
const Json& bucket_channels(const Json& bucket) { return array_member(bucket, "channels"); }

// -- The verdict ------------------------------------------------------------

struct Verdict {
    std::string word;  // PASS, FAIL or INTERRUPTED
    std::vector<std::string> reasons;
};

// Looks the code up under its decimal text: 5, with the report's codes naming it busy, gives code
// 5 (busy), and without such an entry just code 5. The contains() tests come first because
// operator[] on a const JSON object needs the key to exist.
std::string code_words(const Json& report, int64_t code) {
    const std::string key = whole(code);
    if (report.contains("codes") && report["codes"].is_object() && report["codes"].contains(key) &&
        report["codes"][key].is_string()) {
        return "code " + key + " (" + report["codes"][key].get<std::string>() + ")";
    }
    return "code " + key;
}

// Judges a report from its rates, its closing codes and its interrupted flag, gathering reasons in
// that order. FAIL outranks INTERRUPTED, which outranks PASS: one rate that failed on lost frames
// makes the run a FAIL even if the others were only stopped.
Verdict verdict_of(const Json& report) {
    Verdict v;
    const Json& rates = array_member(report, "rates");
    // A rate that failed only because it was stopped early, and one that failed.
    bool stopped = false;
    // A report with no rates starts out failed, so that having checked nothing cannot come out as
    // PASS.
    bool failed = rates.empty();
    for (const Json& rate : rates) {
        if (flag(rate, "pass")) continue;
        const Json& reasons = array_member(rate, "reasons");
        // Exactly one reason, and that one the interruption. A rate with a second reason beside it
        // has size 2 and counts as failed.
        const bool only_stopped = reasons.size() == 1 && reasons[0] == "interrupted";
        stopped = stopped || only_stopped;
        failed = failed || !only_stopped;
        for (const Json& reason : reasons) {
            v.reasons.push_back(
                whole(count(rate, "kbit")) + " kbit/s: " + (reason.is_string() ? reason.get<std::string>() : ""));
        }
    }
    if (rates.empty()) v.reasons.push_back("no rate was checked");
    for (const auto& [key, what] : {std::pair{"device_close_code", "the device did not close: "},
             std::pair{"library_deinit_code", "the device library did not end: "}}) {
        // Both codes are optional and 0 means success, so an absent one adds nothing. A nonzero
        // one fails the run even when each rate passed.
        const int64_t code = report.contains(key) ? count(report, key) : 0;
        if (code == 0) continue;
        v.reasons.push_back(what + code_words(report, code));
        failed = true;
    }
    const bool interrupted = flag(report, "interrupted") || stopped;
    if (interrupted) v.reasons.push_back("interrupted: what was not checked is not known");
    v.word = failed ? "FAIL" : interrupted ? "INTERRUPTED" : "PASS";
    return v;
}

std::string device_words(const Json& report) {
    const Json& device = member(report, "device");
    const Json& channels = array_member(device, "channels");
    const std::string names = channels.size() == 2 && channels[0].is_string() && channels[1].is_string()
                                  ? channels[0].get<std::string>() + " and " + channels[1].get<std::string>()
                                  : "";
    // Returns before serial and hardware_type are read, so a report whose board information failed
    // need not carry them.
    if (count(device, "board_code") != 0) {
        return "unknown device (its board information could not be read: " +
               code_words(report, count(device, "board_code")) + "), channels " + names;
    }
    const std::string serial = text(device, "serial");
    return text(device, "hardware_type") + ", serial " + (serial.empty() ? "none" : serial) + ", channels " + names;
}

// -- Charts -------------------------------------------------------------------

constexpr double kChartWidth = 640;
// The plot area runs from 56 to 628 of the 640 units; the left margin holds the value labels,
// which end 4 units before it. x_of() maps time onto these 572 units, so half the span lies at
// 342.
constexpr double kLeft = 56;
constexpr double kRight = 628;

// Where a time of the rate lies on a chart of `span_s` seconds.
double x_of(double t_s, double span_s) { return kLeft + (span_s > 0 ? t_s / span_s : 0) * (kRight - kLeft); }

// Lane styles that differ without colour: a dash and a mark each.
const char* const kLaneDash[] = {"", "6 3"};
// This table and the dashes have two entries each, which is why the loops that draw lines stop at
// two lanes. Raising that limit needs a third entry in both and matching rules in kStyle.
const char* const kLaneClass[] = {"lane0", "lane1"};

std::string mark_at(size_t lane, double x, double y) {
    std::ostringstream m;
    if (lane == 0) {
        m << "<circle class=\"" << kLaneClass[0] << "\" cx=\"" << fixed(x, 1) << "\" cy=\"" << fixed(y, 1)
          << "\" r=\"3\"/>";
    } else {
        m << "<rect class=\"" << kLaneClass[1] << "\" x=\"" << fixed(x - 3, 1) << "\" y=\"" << fixed(y - 3, 1)
          << "\" width=\"6\" height=\"6\"/>";
    }
    return m.str();
}

// The time axis under a chart: a tick at each bucket's start, thinned to at most 12 labels.
void time_axis(std::ostringstream& h, const Json& time_line, double span_s, double y) {
    // Rounded up: 25 buckets give (25 + 11) / 12 = 3, so each third start is labelled, and up to
    // 12 buckets give 1. For an empty time line the max keeps the step above 0, without which the
    // loop would not advance.
    const size_t every = std::max<size_t>(1, (time_line.size() + 11) / 12);
    h << "<line class=\"axis\" x1=\"" << kLeft << "\" y1=\"" << y << "\" x2=\"" << kRight << "\" y2=\"" << y << "\"/>";
    for (size_t i = 0; i <= time_line.size(); i += every) {
        const double t = i < time_line.size() ? number(time_line[i], "from_s") : span_s;
        // The end only where it stands clear of the last bucket's start.
        if (i == time_line.size() && i > 0 &&
            span_s - number(time_line[i - 1], "from_s") < 0.6 * (span_s / double(time_line.size())))
            break;
        const double x = x_of(t, span_s);
        h << "<line class=\"axis\" x1=\"" << fixed(x, 1) << "\" y1=\"" << y << "\" x2=\"" << fixed(x, 1) << "\" y2=\""
          << y + 4 << "\"/><text class=\"tick\" x=\"" << fixed(x, 1) << "\" y=\"" << y + 15
          << "\" text-anchor=\"middle\">" << fixed(t, t == std::floor(t) ? 0 : 1) << " s</text>";
    }
}

// The drain, after the sending time: shaded and named, as nothing is sent then.
void drain_band(std::ostringstream& h, const Json& rate, double span_s, double top, double bottom) {
    // No band when sending lasted to the end of the time line. Both charts call this before they
    // draw anything else, because SVG paints later elements over earlier ones and the shading must
    // stay underneath.
    const double sent_until = number(rate, "checked_s");
    if (sent_until >= span_s || span_s <= 0) return;
    const double x = x_of(sent_until, span_s);
    h << "<rect class=\"drain\" x=\"" << fixed(x, 1) << "\" y=\"" << top << "\" width=\"" << fixed(kRight - x, 1)
      << "\" height=\"" << bottom - top << "\"/><text class=\"tick\" x=\"" << fixed(x + 3, 1) << "\" y=\"" << bottom - 4
      << "\">drain</text>";
}

// Frames per second of each lane over the rate, and a mark at each bucket
// where frames were lost or went otherwise wrong.
void traffic_chart(std::ostringstream& h, const Json& rate, const std::vector<Lane>& lanes, size_t rate_index) {
    const Json& time_line = array_member(rate, "time_line");
    if (time_line.empty()) {
        h << "<p class=\"note\">No time line: the rate sent nothing.</p>";
        return;
    }
    const double span_s = number(time_line.back(), "to_s");
    // Per lane: what it received per second where it receives, else what it sent.
    std::vector<bool> shows_received(lanes.size());
    // Chosen once from the rate's totals, not per bucket, so a lane keeps one meaning along its
    // whole line and a stretch where nothing arrived shows as 0 instead of switching to the sent
    // count.
    for (size_t l = 0; l < lanes.size(); ++l) shows_received[l] = count(*lanes[l].record, "received") > 0;
    // Starting at 1 keeps y_of() from dividing by 0 when no bucket has any frames.
    double highest = 1;
    std::vector<std::vector<double>> per_second(lanes.size());
    for (const Json& bucket : time_line) {
        const double width = number(bucket, "to_s") - number(bucket, "from_s");
        for (size_t l = 0; l < lanes.size(); ++l) {
            const Json& b = bucket_lane(bucket, rate, l);
            const double frames = double(count(b, shows_received[l] ? "received" : "sent"));
            // Dividing by the width makes a short last bucket comparable with full ones: 500
            // frames in 0.5 s count as 1000 per second. A bucket of no width counts as 0.
            per_second[l].push_back(width > 0 ? frames / width : 0);
            highest = std::max(highest, per_second[l].back());
        }
    }
    const double top = 28;
    const double bottom = 178;
    // SVG's y grows downwards, so the value is subtracted from the bottom: 0 lies at 178, the
    // highest value at 28 and half of it at 103.
    const auto y_of = [&](double value) { return bottom - value / highest * (bottom - top); };
    h << "<figure><svg class=\"chart traffic\" viewBox=\"0 0 " << kChartWidth
      << " 200\" role=\"img\" aria-label=\"frames per second over the rate\">";
    drain_band(h, rate, span_s, top, bottom);
    for (const double share : {0.0, 0.5, 1.0}) {
        const double y = y_of(highest * share);
        h << "<line class=\"grid\" x1=\"" << kLeft << "\" y1=\"" << fixed(y, 1) << "\" x2=\"" << kRight << "\" y2=\""
          << fixed(y, 1) << "\"/><text class=\"tick\" x=\"" << kLeft - 4 << "\" y=\"" << fixed(y + 4, 1)
          << "\" text-anchor=\"end\">" << fixed(highest * share, 0) << "</text>";
    }
    time_axis(h, time_line, span_s, bottom);
    for (size_t l = 0; l < lanes.size() && l < 2; ++l) {
        h << "<polyline class=\"" << kLaneClass[l] << "\" fill=\"none\" stroke-dasharray=\"" << kLaneDash[l]
          << "\" points=\"";
        // The marks are gathered while the points are written, since they are elements of their
        // own and can follow only once the polyline's points attribute and tag are closed.
        std::string marks;
        for (size_t i = 0; i < time_line.size(); ++i) {
            const double middle = (number(time_line[i], "from_s") + number(time_line[i], "to_s")) / 2;
            const double x = x_of(middle, span_s);
            const double y = y_of(per_second[l][i]);
            h << fixed(x, 1) << "," << fixed(y, 1) << " ";
            marks += mark_at(l, x, y);
        }
        h << "\"/>" << marks;
    }
    // The faults, where they were seen: a filled triangle with the number lost,
    // letters for the rest (D duplicated, O out of order, X failing the check).
    for (size_t i = 0; i < time_line.size(); ++i) {
        const Json& bucket = time_line[i];
        const double from = number(bucket, "from_s");
        const double to = number(bucket, "to_s");
        const double x = x_of((from + to) / 2, span_s);
        for (size_t l = 0; l < lanes.size(); ++l) {
            const Json& b = bucket_lane(bucket, rate, l);
            // Rate, lane and bucket index together keep the ids apart: bucket 4 of lane 1 in rate
            // 0 gives loss-0-1-4. The rate index is the one the caller numbered across devices, so
            // two devices of a station do not collide.
            const std::string place = whole(int64_t(rate_index)) + "-" + whole(int64_t(l)) + "-" + whole(int64_t(i));
            // Starts with the quote that closes the attribute written just before it, data-lost in
            // one use and id in the other, so it can only follow an attribute left open.
            const std::string span = "\" data-lane=\"" + escaped(lanes[l].name) + "\" data-from-s=\"" + fixed(from, 3) +
                                     "\" data-to-s=\"" + fixed(to, 3) + "\"";
            // Each lane has its own rows: loss marks around 12 and 23, letters on the baselines 37
            // and 48. A bucket with both kinds in both lanes thus shows four separate rows.
            const double y = 12 + 11 * double(l);
            if (count(b, "lost") > 0) {
                h << "<g class=\"mark loss\" id=\"loss-" << place << "\" data-lost=\"" << count(b, "lost") << span
                  << "><title>" << escaped(lanes[l].name) << ": " << count(b, "lost") << " lost from " << fixed(from, 3)
                  << " s to " << fixed(to, 3) << " s</title><path d=\"M" << fixed(x - 5, 1) << "," << fixed(y - 5, 1)
                  << " h10 l-5,9 z\"/><text x=\"" << fixed(x + 7, 1) << "\" y=\"" << fixed(y + 3, 1) << "\">"
                  << count(b, "lost") << " lost</text></g>";
            }
            std::string letters;
            for (const auto& [key, letter] :
                {std::pair{"duplicated", "D"}, std::pair{"reordered", "O"}, std::pair{"corrupted", "X"}}) {
                if (count(b, key) > 0)
                    letters += std::string(letters.empty() ? "" : " ") + letter + whole(count(b, key));
            }
            if (!letters.empty()) {
                h << "<g class=\"mark fault\" id=\"fault-" << place << span << "><title>" << escaped(lanes[l].name)
                  << ": D duplicated, O out of order, X failing the check</title><text x=\"" << fixed(x, 1) << "\" y=\""
                  << fixed(y + 3 + 22, 1) << "\" text-anchor=\"middle\">" << letters << "</text></g>";
            }
        }
    }
    h << "</svg><figcaption>Frames per second, each bucket "
      << fixed(number(time_line[0], "to_s") - number(time_line[0], "from_s"), 0) << " s: ";
    for (size_t l = 0; l < lanes.size() && l < 2; ++l) {
        h << (l ? "; " : "") << "<span class=\"key " << kLaneClass[l] << "\">"
          << (l == 0 ? "&#9679; solid" : "&#9632; dashed") << "</span> " << escaped(lanes[l].name)
          << (shows_received[l] ? " received" : " sent");
    }
    h << ". &#9660; frames lost where the loss was seen.</figcaption></figure>";
}

// Each channel's highest TEC and REC per bucket, with the warning (96) and
// error-passive (128) levels, and P or B where a bucket read error passive
// or bus-off.
void counter_chart(std::ostringstream& h, const Json& rate) {
    const Json& time_line = array_member(rate, "time_line");
    if (time_line.empty()) return;
    const double span_s = number(time_line.back(), "to_s");
    const Json& first_channels = bucket_channels(time_line[0]);
    // At least 128, so both level lines stay inside the plot and quiet channels share one scale; a
    // TEC of 255 stretches it to 255. Counters that are not numbers are skipped, here and when
    // drawing.
    double highest = 128;
    for (const Json& bucket : time_line) {
        for (const Json& c : bucket_channels(bucket)) {
            for (const char* key : {"tec", "rec"}) {
                if (member(c, key).is_number()) highest = std::max(highest, number(c, key));
            }
        }
    }
    const double top = 10;
    const double bottom = 100;
    const auto y_of = [&](double value) { return bottom - value / highest * (bottom - top); };
    h << "<figure><svg class=\"chart counters\" viewBox=\"0 0 " << kChartWidth
      << " 125\" role=\"img\" aria-label=\"error counters over the rate\">";
    drain_band(h, rate, span_s, top, bottom);
    for (const auto& [level, name] : {std::pair{96.0, "warning 96"}, std::pair{128.0, "passive 128"}}) {
        h << "<line class=\"level\" x1=\"" << kLeft << "\" y1=\"" << fixed(y_of(level), 1) << "\" x2=\"" << kRight
          << "\" y2=\"" << fixed(y_of(level), 1) << "\"/><text class=\"tick\" x=\"" << kRight << "\" y=\""
          << fixed(y_of(level) - 2, 1) << "\" text-anchor=\"end\">" << name << "</text>";
    }
    h << "<text class=\"tick\" x=\"" << kLeft - 4 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">"
      << fixed(highest, 0) << "</text>";
    h << "<text class=\"tick\" x=\"" << kLeft - 4 << "\" y=\"" << bottom + 4 << "\" text-anchor=\"end\">0</text>";
    time_axis(h, time_line, span_s, bottom);
    for (size_t c = 0; c < first_channels.size() && c < 2; ++c) {
        for (const char* key : {"tec", "rec"}) {
            const bool tec = key[0] == 't';
            h << "<path class=\"" << kLaneClass[c] << (tec ? " tec" : " rec") << "\" fill=\"none\" d=\"";
            bool drawing = false;
            for (const Json& bucket : time_line) {
                const Json& channels = bucket_channels(bucket);
                // Lifts the pen over a bucket without a reading: the next one that has a number
                // starts with M instead of L, so the gap stays empty and no line suggests values
                // that were not read.
                if (c >= channels.size() || !member(channels[c], key).is_number()) {
                    drawing = false;
                    continue;
                }
                const double y = y_of(number(channels[c], key));
                // Each bucket is a level stretch from its start to its end, joined to the next by
                // a step: TEC 0 from 0 to 1 s and then 8 from 1 to 2 s makes a vertical edge at 1
                // s.
                h << (drawing ? " L" : " M") << fixed(x_of(number(bucket, "from_s"), span_s), 1) << "," << fixed(y, 1)
                  << " L" << fixed(x_of(number(bucket, "to_s"), span_s), 1) << "," << fixed(y, 1);
                drawing = true;
            }
            h << "\"/>";
        }
    }
    for (const Json& bucket : time_line) {
        const Json& channels = bucket_channels(bucket);
        const double x = x_of((number(bucket, "from_s") + number(bucket, "to_s")) / 2, span_s);
        for (size_t c = 0; c < channels.size() && c < 2; ++c) {
            const Json& state = member(channels[c], "error_state");
            // The state may be something other than text, or another word, and neither gets a
            // letter. The type is tested first, so get() below is only asked for a string.
            if (!state.is_string() || (state != "passive" && state != "bus-off")) continue;
            h << "<text class=\"state\" x=\"" << fixed(x, 1) << "\" y=\"" << fixed(top + 8 + 10 * double(c), 1)
              << "\" text-anchor=\"middle\"><title>" << escaped(text(channels[c], "name")) << " "
              << escaped(state.get<std::string>()) << "</title>" << (state == "passive" ? "P" : "B") << "</text>";
        }
    }
    h << "</svg><figcaption>Highest TEC (thick) and REC (thin) per bucket: ";
    for (size_t c = 0; c < first_channels.size() && c < 2; ++c) {
        h << (c ? "; " : "") << (c == 0 ? "solid " : "dashed ") << escaped(text(first_channels[c], "name"));
    }
    h << ". P error passive, B bus-off.</figcaption></figure>";
}

// The latency histogram of a lane, a bar per bin on a scale of powers of ten.
void latency_chart(std::ostringstream& h, const Lane& lane) {
    const Json& latency = *lane.latency;
    if (count(latency, "samples") == 0) return;
    const Json& bins = array_member(latency, "distribution");
    h << "<div class=\"latency\"><h4>Latency " << escaped(lane.name) << " (" << escaped(lane.latency_of)
      << ")</h4><p>median " << fixed(number(latency, "median"), 0) << " &micro;s, p99 "
      << fixed(number(latency, "p99"), 0) << " &micro;s, max " << fixed(number(latency, "max"), 0) << " &micro;s, "
      << count(latency, "samples") << " samples";
    if (number(latency, "resolution") > 1) {
        h << ", timed when taken: to within " << fixed(number(latency, "resolution"), 0) << " &micro;s";
    }
    h << "</p>";
    if (bins.empty()) {
        h << "</div>";
        return;
    }
    double most = 1;
    for (const Json& bin : bins) most = std::max(most, double(count(bin, "count")));
    const double top = 8;
    const double bottom = 90;
    // Bars share the plot width, but none takes more than 40 units: 20 bins get 572 / 20 = 28.6
    // each, while 5 bins get 40 and leave the right side empty.
    const double step = std::min(40.0, (kRight - kLeft) / double(bins.size()));
    // The added 1 gives a single sample a height of its own, as log10(1) is 0. With a highest bin
    // of 1000 there are 4 decades, so 1 sample fills a quarter of the height, 10 fill half and
    // 1000 all of it.
    const double decades = std::log10(most) + 1;
    h << "<svg class=\"chart latency\" viewBox=\"0 0 " << kChartWidth
      << " 118\" role=\"img\" aria-label=\"latency distribution\">";
    h << "<line class=\"axis\" x1=\"" << kLeft << "\" y1=\"" << bottom << "\" x2=\"" << kRight << "\" y2=\"" << bottom
      << "\"/>";
    h << "<text class=\"tick\" x=\"" << kLeft - 4 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">" << fixed(most, 0)
      << "</text>";
    // Rounded up, so at most 8 labels appear: 20 bins give (20 + 7) / 8 = 3, with labels on bins
    // 0, 3, 6 and so on to 18.
    const size_t label_every = std::max<size_t>(1, (bins.size() + 7) / 8);
    for (size_t i = 0; i < bins.size(); ++i) {
        const Json& bin = bins[i];
        const double n = double(count(bin, "count"));
        const double height = (std::log10(n) + 1) / decades * (bottom - top);
        const double x = kLeft + double(i) * step;
        h << "<rect class=\"bar\" x=\"" << fixed(x + 1, 1) << "\" y=\"" << fixed(bottom - height, 1) << "\" width=\""
          << fixed(std::max(step - 2, 1.0), 1) << "\" height=\"" << fixed(height, 1) << "\" data-count=\""
          << count(bin, "count") << "\"><title>" << count(bin, "count") << " from " << fixed(number(bin, "from"), 1)
          << " to " << fixed(number(bin, "to"), 1) << " &#181;s</title></rect>";
        if (i % label_every == 0) {
            h << "<text class=\"tick\" x=\"" << fixed(x + step / 2, 1) << "\" y=\"" << bottom + 14
              << "\" text-anchor=\"middle\">" << fixed(number(bin, "from"), 0) << "</text>";
        }
    }
    h << "<text class=\"tick\" x=\"" << kRight << "\" y=\"" << bottom + 27
      << "\" text-anchor=\"end\">&#181;s (bins a quarter "
      << "of a power of two wide; samples on a scale of powers of ten)</text></svg></div>";
}

// The load asked against the load achieved, for each lane that sends.
void load_bars(std::ostringstream& h, const std::vector<Lane>& lanes) {
    bool any = false;
    for (const Lane& lane : lanes) any = any || number(*lane.record, "load_asked") > 0;
    if (!any) return;
    h << "<table class=\"load\"><tr><th>load</th><th>asked</th><th>achieved</th><th></th></tr>";
    for (const Lane& lane : lanes) {
        const double asked = number(*lane.record, "load_asked");
        if (asked <= 0) continue;
        const double achieved = number(*lane.record, "load");
        // The tenth added leaves room to the right of the longer bar. Asked 0.50 and achieved 0.40
        // give a scale of 0.55, bars of 181.8 and 145.5 units, and the 90 % line at 2 + 163.6 =
        // 165.6.
        const double scale = std::max({asked, achieved, 0.01}) * 1.1;
        const double w = 200;
        // The frame is drawn after the hatched bar and kStyle gives it no fill, so the bar shows
        // through it. The hatching is the pattern that hatch_pattern() puts on the page.
        h << "<tr><th>" << escaped(lane.name) << "</th><td>" << fixed(asked, 2) << "</td><td>" << fixed(achieved, 2)
          << "</td><td><svg class=\"loadbar\" viewBox=\"0 0 " << w + 4 << " 16\" role=\"img\" aria-label=\"load "
          << fixed(achieved, 2) << " of " << fixed(asked, 2) << "\"><rect class=\"achieved\" x=\"2\" y=\"3\" width=\""
          << fixed(achieved / scale * w, 1) << "\" height=\"10\"/><rect class=\"asked\" x=\"2\" y=\"1\" width=\""
          << fixed(asked / scale * w, 1) << "\" height=\"14\"/><line class=\"least\" x1=\""
          << fixed(2 + 0.9 * asked / scale * w, 1) << "\" y1=\"0\" x2=\"" << fixed(2 + 0.9 * asked / scale * w, 1)
          << "\" y2=\"16\"/></svg></td></tr>";
    }
    h << "</table><p class=\"note\">Hatched: the load achieved; the frame: the load asked; the line: 90 % of it, the "
         "least "
         "that passes.</p>";
}

// -- Tables -----------------------------------------------------------------

std::string verdict_cell(bool pass) {
    return pass ? "<td class=\"verdict pass\">PASS</td>" : "<td class=\"verdict fail\">&#10007; FAIL</td>";
}

// The sample count decides, not the p99 value, so a lane that measured nothing shows a dash
// instead of a 0 that would read as very fast.
std::string latency_cell(const Json& latency) {
    return count(latency, "samples") > 0 ? fixed(number(latency, "p99"), 0) + " &micro;s" : "-";
}

std::string counters_cell(const Json& channel) {
    return whole(count(channel, "highest_tec")) + "/" + whole(count(channel, "highest_rec"));
}

// The table of a report's rates; its rates' sections are numbered from first_rate.
void overview(std::ostringstream& h, const Json& report, size_t first_rate = 0, const std::string& id = "overview") {
    const Json& rates = array_member(report, "rates");
    h << "<section id=\"" << id << "\"><h2>Rates</h2><div class=\"wide\"><table class=\"overview\">";
    // The first rate decides the table's form for all of them, so one kind per report is expected.
    // A link test rate that turns up in the other branch has no directions list and ends in a
    // ForeignReport.
    if (!rates.empty() && is_link_test(rates[0])) {
        h << "<tr><th>kbit/s</th><th>verdict</th><th>channel</th><th>role</th><th>sent</th><th>received</th><th>lost</"
             "th>"
             "<th>dup</th><th>ord</th><th>bad</th><th>round "
             "trip<br>p99</th><th>load/<br>asked</th><th>TEC/<br>REC</th></tr>";
        for (size_t i = 0; i < rates.size(); ++i) {
            const Json& rate = rates[i];
            for (const Json& c : array_member(rate, "channels")) {
                // The link target has to match the id that rate_section() writes, which is also
                // first_rate plus the position; change both together.
                h << "<tr><td><a href=\"#rate-" << first_rate + i << "\">" << count(rate, "kbit") << "</a></td>"
                  << verdict_cell(flag(rate, "pass")) << "<td>" << escaped(text(c, "name")) << "</td><td>"
                  << escaped(text(c, "role")) << "</td>";
                for (const char* key : {"sent", "received", "lost", "duplicated", "reordered", "corrupted"})
                    h << "<td>" << count(c, key) << "</td>";
                h << "<td>" << latency_cell(member(c, "round_trip_us")) << "</td><td>" << fixed(number(c, "load"), 2)
                  << "/" << fixed(number(c, "load_asked"), 2) << "</td><td>" << counters_cell(c) << "</td></tr>";
            }
        }
    } else {
        const Json& names = array_member(member(report, "device"), "channels");
        const auto name = [&](size_t k) {
            return k < names.size() && names[k].is_string() ? escaped(names[k].get<std::string>()) : "";
        };
        h << "<tr><th>kbit/s</th><th>verdict</th><th>sent<br>" << name(0) << "&rarr;" << name(1) << "</th><th>sent<br>"
          << name(1) << "&rarr;" << name(0)
          << "</th><th>lost</th><th>dup</th><th>ord</th><th>bad</th><th>latency<br>p99</th>"
          << "<th>load each<br>way / asked</th><th>TEC/REC<br>" << name(0) << "</th><th>TEC/REC<br>" << name(1)
          << "</th></tr>";
        for (size_t i = 0; i < rates.size(); ++i) {
            const Json& rate = rates[i];
            const Json& directions = array_member(rate, "directions");
            const Json& channels = array_member(rate, "channels");
            // Checked before the two entries are indexed below, since the row has fixed cells for
            // exactly two.
            if (directions.size() != 2 || channels.size() != 2)
                throw ForeignReport("a rate has not two directions and channels");
            h << "<tr><td><a href=\"#rate-" << first_rate + i << "\">" << count(rate, "kbit") << "</a></td>"
              << verdict_cell(flag(rate, "pass")) << "<td>" << count(directions[0], "sent") << "</td><td>"
              << count(directions[1], "sent") << "</td>";
            // These four are sums over both ways: 2 lost one way and 1 the other show as 3.
            for (const char* key : {"lost", "duplicated", "reordered", "corrupted"})
                h << "<td>" << count(directions[0], key) + count(directions[1], key) << "</td>";
            // The worse direction's latency, as the table of the program gives it.
            const Json& worse =
                number(member(directions[0], "latency_us"), "p99") >= number(member(directions[1], "latency_us"), "p99")
                    ? member(directions[0], "latency_us")
                    : member(directions[1], "latency_us");
            h << "<td>" << latency_cell(worse) << "</td><td>" << fixed(number(directions[0], "load"), 2) << ", "
              << fixed(number(directions[1], "load"), 2) << " / " << fixed(number(directions[0], "load_asked"), 2)
              << "</td><td>" << counters_cell(channels[0]) << "</td><td>" << counters_cell(channels[1]) << "</td></tr>";
        }
    }
    h << "</table></div></section>";
}

// Writes the section that the overview links to. index is the rate's number within the page, not
// within its device, and goes on to traffic_chart() for the ids there.
void rate_section(std::ostringstream& h, const Json& rate, size_t index) {
    const bool pass = flag(rate, "pass");
    const std::vector<Lane> lanes = lanes_of(rate);
    h << "<section class=\"rate " << (pass ? "pass" : "fail") << "\" id=\"rate-" << index << "\"><h3>"
      << count(rate, "kbit") << " kbit/s: <span class=\"rate-verdict\">" << (pass ? "PASS" : "FAIL") << "</span></h3>";
    const Json& reasons = array_member(rate, "reasons");
    if (!reasons.empty()) {
        h << "<ul class=\"reasons\">";
        for (const Json& reason : reasons)
            h << "<li>" << escaped(reason.is_string() ? reason.get<std::string>() : "") << "</li>";
        h << "</ul>";
    }
    h << "<p class=\"note\">checked " << fixed(number(rate, "checked_s"), 1) << " s, drained "
      << fixed(number(rate, "drain_s"), 1) << " s";
    if (flag(rate, "interrupted")) h << "; interrupted: frames on their way counted as in flight, not lost";
    h << "</p>";
    traffic_chart(h, rate, lanes, index);
    counter_chart(h, rate);
    load_bars(h, lanes);
    for (const Lane& lane : lanes) latency_chart(h, lane);
    h << "</section>";
}

// The class and id names are the ones the writers put on their elements, so renaming one means
// changing both places. The path classes carry the thickness and dash that the counter chart's
// caption describes, and the print rules turn the red and green into black, leaving words,
// underlines and borders to tell a failure.
constexpr const char* kStyle = R"(
:root{--fail:#b00020;--pass:#1b6e32;--ink:#111}
*{box-sizing:border-box}
body{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;color:var(--ink);background:#fff;margin:0 auto;max-width:62rem;padding:1rem;line-height:1.35}
#verdict{border:.4rem solid var(--ink);padding:.75rem 1rem;margin-bottom:1rem}
#verdict.pass{border-color:var(--pass)}
#verdict.fail{border-color:var(--fail);border-style:double;border-width:.6rem}
#verdict h1{margin:0;font-size:3.5rem;letter-spacing:.08em}
#verdict.fail h1{color:var(--fail)}
#verdict.pass h1{color:var(--pass)}
#verdict .device{font-size:1.2rem;font-weight:600;margin:.3rem 0;overflow-wrap:anywhere}
.reasons li{margin:.15rem 0;overflow-wrap:anywhere}
.note,figcaption,.run{font-size:.85rem;color:#333}
.wide{overflow-x:auto}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.5rem 0;font-size:.85rem}
th,td{border:1px solid #888;padding:.15rem .4rem;text-align:right;white-space:nowrap}
th{background:#eee}
td.verdict.fail{font-weight:700;color:var(--fail);text-decoration:underline}
td.verdict.pass{color:var(--pass)}
section.rate{border-top:2px solid #888;margin-top:1.2rem}
section.rate.fail h3 .rate-verdict{color:var(--fail);text-decoration:underline}
figure{margin:.4rem 0}
svg.chart{width:100%;height:auto;display:block}
svg text{font-size:11px;fill:var(--ink)}
.axis,.grid,.level{stroke:#666;stroke-width:1}
.grid{stroke:#ccc}
.level{stroke-dasharray:2 3}
rect.drain{fill:#eee;stroke:none}
polyline.lane0,polyline.lane1{stroke:var(--ink);stroke-width:1.6}
polyline.lane1{stroke:#555}
circle.lane0{fill:var(--ink)}
rect.lane1{fill:#fff;stroke:#555;stroke-width:1.2}
path.tec{stroke-width:2.4;stroke:var(--ink)}
path.rec{stroke-width:1;stroke:var(--ink)}
path.lane1{stroke-dasharray:6 3}
.mark.loss path{fill:var(--fail);stroke:#000;stroke-width:1}
.mark.loss text{font-weight:700}
.mark.fault text,.state{font-weight:700}
rect.bar{fill:#777;stroke:#000;stroke-width:.5}
svg.loadbar{width:12rem;height:1rem;display:block}
.loadbar .asked{fill:none;stroke:#000;stroke-width:1.2}
.loadbar .achieved{fill:url(#hatch);stroke:none}
.loadbar .least{stroke:#000;stroke-width:1.5}
.latency h4{margin:.6rem 0 .1rem}
@media (max-width:40rem){body{padding:.5rem}#verdict h1{font-size:2.4rem}svg.chart text{font-size:19px}
table.load{width:100%}table.load th{white-space:normal}svg.loadbar{width:5rem;max-width:none}}
@page{size:A4;margin:14mm}
@media print{body{max-width:none;padding:0;font-size:10pt}#verdict,#verdict.pass,#verdict.fail{border-color:#000}
#verdict h1,td.verdict.fail,td.verdict.pass,section.rate.fail h3 .rate-verdict{color:#000}
section.rate{break-inside:avoid}figure,table{break-inside:avoid}a{color:#000;text-decoration:none}
.mark.loss path{fill:#000}th{background:#fff}rect.drain{fill:none;stroke:#000;stroke-dasharray:1 3}
.wide{overflow:visible}table.overview{font-size:7pt;width:100%}table.overview th,table.overview td{padding:.1rem .15rem;
white-space:normal}}
)";

// A report of this program, or why not.
void check_program(const Json& report) {
    if (!report.is_object()) throw ForeignReport("it is not an object");
    const Json& program = member(report, "program");
    if (!program.is_object() || !program.contains("name") || program["name"] != "traffic_check") {
        throw ForeignReport("it does not name traffic_check as its program");
    }
}

void page_start(std::ostringstream& h, const std::string& title) {
    h << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      << "<title>" << escaped(title) << "</title><style>" << kStyle << "</style></head><body>\n";
}

// The verdict first: its word, what ran, and every reason (or, with none, what passing means).
void verdict_header(std::ostringstream& h, const Verdict& verdict, const std::string& device) {
    // INTERRUPTED shares the fail styling, as there are two classes for three words. The header
    // element is still open on return, so that page_of() can add the run line to it; each caller
    // has to close it.
    const std::string word_class = verdict.word == "PASS" ? "pass" : "fail";
    h << "<header id=\"verdict\" class=\"" << word_class << "\"><h1 id=\"verdict-text\">" << verdict.word
      << "</h1><p class=\"device\" id=\"device\">" << escaped(device) << "</p>";
    if (!verdict.reasons.empty()) {
        h << "<ul class=\"reasons\" id=\"reasons\">";
        for (const std::string& reason : verdict.reasons) h << "<li>" << escaped(reason) << "</li>";
        h << "</ul>";
    } else {
        h << "<p id=\"reasons\">Every rate passed: every frame arrived once, in order and whole, at the load asked, "
             "with the error counters back at 0.</p>";
    }
}

void run_line(std::ostringstream& h, const Json& report) {
    const Json& program = member(report, "program");
    const Json& rates = array_member(report, "rates");
    const Json& options = member(report, "options");
    h << "<p class=\"run\">traffic_check " << escaped(text(program, "version")) << ", started "
      << escaped(text(report, "started")) << "; " << rates.size() << (rates.size() == 1 ? " rate" : " rates") << ", "
      << fixed(number(options, "seconds"), 0) << " s each at " << fixed(number(options, "load_percent"), 0)
      << " % load";
    // Only the presence of link_test counts; its value is not read.
    if (options.contains("link_test")) h << "; link test";
    h << "</p>";
}

// The hatching the load bars fill with, defined once for the page.
void hatch_pattern(std::ostringstream& h) {
    // Has no size and so takes no room, but it must be in the page, because the style sheet fills
    // the achieved bars by this id. Writing it per device would repeat the id.
    h << "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs><pattern id=\"hatch\" "
         "width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect width=\"5\" "
         "height=\"5\" fill=\"#fff\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"5\" stroke=\"#000\" stroke-width=\"2.5\"/>"
         "</pattern></defs></svg>\n";
}

// Verdict and device words are worked out before anything is written, since the title already
// holds both. A member found wrong later throws out of here, and the text gathered so far is
// dropped with the stream.
std::string page_of(const Json& report) {
    check_program(report);
    const Verdict verdict = verdict_of(report);
    const std::string device = device_words(report);
    const Json& rates = array_member(report, "rates");
    std::ostringstream h;
    page_start(h, "traffic_check " + verdict.word + ": " + device);
    verdict_header(h, verdict, device);
    run_line(h, report);
    h << "</header>\n";
    hatch_pattern(h);
    overview(h, report);
    for (size_t i = 0; i < rates.size(); ++i) rate_section(h, rates[i], i);
    h << "\n</body></html>\n";
    return h.str();
}

// A station's report: the station's verdict first, with every device's
// reasons ("device 1: 500 kbit/s: ..."), why a device was not checked and
// devices missing; then each device as the page of its own report shows it.
std::string station_page_of(const Json& document) {
    const Json& station = member(document, "station");
    const Json& devices = array_member(document, "devices");
    Verdict verdict;
    bool failed = !flag(station, "pass") && devices.empty();
    bool stopped = false;
    if (!text(station, "missing").empty()) {
        verdict.reasons.push_back(text(station, "missing"));
        failed = true;
    }
    // First of two passes over the devices: this one only gathers reasons and verdicts, because
    // the page opens with them; the second writes the sections.
    for (const Json& device : devices) {
        const std::string name = "device " + whole(count(device, "index")) + ": ";
        const std::string not_checked = text(device, "not_checked");
        if (!not_checked.empty()) {
            verdict.reasons.push_back(name + "not checked: " + not_checked);
            failed = true;
        }
        const Json& report = member(device, "report");
        // A null report leaves nothing to judge beyond the not_checked text taken above. A report
        // that is there has to name this program, just as a single one does.
        if (report.is_null()) continue;
        check_program(report);
        const Verdict of_device = verdict_of(report);
        failed = failed || of_device.word == "FAIL";
        stopped = stopped || of_device.word == "INTERRUPTED";
        for (const std::string& reason : of_device.reasons) verdict.reasons.push_back(name + reason);
    }
    // The station's own flag settles PASS. Otherwise the word is INTERRUPTED only when some device
    // was stopped and nothing failed: one device interrupted and another not checked give FAIL,
    // because not_checked set failed above.
    verdict.word = flag(station, "pass") ? "PASS" : failed || !stopped ? "FAIL" : "INTERRUPTED";
    const std::string what = "station of " + whole(int64_t(devices.size())) +
                             (devices.size() == 1 ? " device" : " devices") + ", " +
                             whole(count(station, "devices_answered")) + " answered";
    std::ostringstream h;
    page_start(h, "traffic_check " + verdict.word + ": " + what);
    verdict_header(h, verdict, what);
    h << "</header>\n";
    hatch_pattern(h);
    // Counts the rates of the devices already written, to keep the rate ids apart over the page.
    // Two devices of three rates each get rate-0 to rate-2 and rate-3 to rate-5; a device without
    // a report takes no numbers.
    size_t first_rate = 0;
    for (const Json& device : devices) {
        const std::string index = whole(count(device, "index"));
        const Json& report = member(device, "report");
        h << "<section class=\"device " << (flag(device, "pass") ? "pass" : "fail") << "\" id=\"device-" << index
          << "\"><h2>device " << index << ": ";
        if (report.is_null()) {
            h << escaped(text(device, "not_checked")) << "</h2></section>\n";
            continue;
        }
        h << escaped(device_words(report)) << " &mdash; " << (flag(device, "pass") ? "PASS" : "FAIL") << "</h2>";
        const Json& rates = array_member(report, "rates");
        overview(h, report, first_rate, "overview-" + index);
        for (size_t i = 0; i < rates.size(); ++i) rate_section(h, rates[i], first_rate + i);
        // Moved on only after the overview and the sections have both used the old value, so that
        // links and ids match.
        first_rate += rates.size();
        h << "</section>\n";
    }
    h << "\n</body></html>\n";
    return h.str();
}

}  // namespace

std::string html_text(const std::string& text) { return markup_text(text, true); }

// html is assigned only once a whole page was built, so a failure partway leaves just the error.
// Text that is not JSON is reported with the byte where parsing stopped, JSON of another shape
// with the member that was amiss.
HtmlPage html_page(const std::string& json_report) {
    HtmlPage page;
    Json report;
    try {
        report = Json::parse(json_report);
    } catch (const Json::parse_error& e) {
        page.error = "not JSON: byte " + std::to_string(e.byte) + " is not where JSON can have it";
        return page;
    }
    try {
        // Both members are needed to count as a station. An array or a plain value goes to
        // page_of(), where check_program() refuses it.
        const bool station = report.is_object() && report.contains("station") && report.contains("devices");
        page.html = station ? station_page_of(report) : page_of(report);
    } catch (const ForeignReport& e) {
        page.error = std::string("not a traffic_check report: ") + e.what();
    } catch (const Json::exception& e) {
        // Takes in what the JSON library itself throws while a page is built and words it like the
        // accessors' own refusals.
        page.error = std::string("not a traffic_check report: ") + e.what();
    }
    return page;
}

}  // namespace traffic_check
