/*
 * Builds traffic_check reports as JSON, turns them into text and hands them to html_page, then
 * searches the returned page or error text for what should be there. Small builders nest into each
 * other: latency into direction, direction, channel and bucket into rate, rate into report, and a
 * test changes single fields of the finished document. Pages are read back with regular
 * expressions and substring searches, not with an HTML parser, so the checks depend on attribute
 * order, spacing and escaped text. Each test builds its own document and shares no state with the
 * others.
 */
#include "traffic_check/html_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace traffic_check {
namespace {

using Json = nlohmann::json;

// Figures scaled from one number, so that median, p99 and max can be told apart on the page: 900
// gives 450, 900 and 1800. The two bins hold 90 and 10 samples, which add up to the 100 in
// "samples".
Json latency(double p99) {
    return {{"median", p99 / 2}, {"p99", p99}, {"max", p99 * 2}, {"samples", 100}, {"resolution", 1.0},
        {"distribution", Json::array({{{"from", 229.376}, {"to", 262.144}, {"count", 90}},
                             {{"from", 458.752}, {"to", 524.288}, {"count", 10}}})}};
}

// The received count is derived, so sent, received and lost agree: 3000 sent with 21 lost gives
// 2979 received. The load has four decimals on purpose, as the overview test expects 0.2471 to be
// shown as 0.25.
Json direction(const char* from, const char* to, int64_t sent, int64_t lost) {
    return {{"from", from}, {"to", to}, {"sent", sent}, {"received", sent - lost}, {"lost", lost}, {"duplicated", 0},
        {"reordered", 0}, {"corrupted", 0}, {"load", 0.2471}, {"load_asked", 0.25}, {"latency_us", latency(900)}};
}

// These are the highest counters over a whole rate. They are set apart from the counters in the
// time line's buckets, and nothing here keeps the two in step.
Json channel(const char* name, int tec) { return {{"name", name}, {"highest_tec", tec}, {"highest_rec", 0}}; }

// A bucket of the time line: lost[d] frames lost each way, can1's TEC.
Json bucket(double from, double to, std::array<int64_t, 2> lost, int tec1 = 0) {
    // Starts as an explicit empty array, so the value is a list before the first entry is pushed.
    // The index in this list is the lane: 0 for frames from can0, 1 for frames from can1.
    Json directions = Json::array();
    for (int d = 0; d < 2; ++d) {
        // A negative loss means a frame counted as lost earlier has come in after all: -1 gives
        // 1001 received of 1000 sent. Only lane 1 then reports a frame out of order; a negative
        // loss in lane 0 would leave "reordered" at 0.
        directions.push_back({{"from", d == 0 ? "can0" : "can1"}, {"sent", 1000}, {"received", 1000 - lost[size_t(d)]},
            {"lost", lost[size_t(d)]}, {"duplicated", 0}, {"reordered", d == 1 && lost[1] < 0 ? 1 : 0},
            {"corrupted", 0}, {"load", 0.25}});
    }
    // Only can1's state can change. From a transmit error counter of 128 on, a CAN controller is
    // error passive, so 130 gives "passive" and 127 would still give "active".
    return {{"from_s", from}, {"to_s", to}, {"directions", directions},
        {"channels",
            Json::array({{{"name", "can0"}, {"tec", 0}, {"rec", 0}, {"error_state", "active"}},
                {{"name", "can1"}, {"tec", tec1}, {"rec", 0}, {"error_state", tec1 >= 128 ? "passive" : "active"}}})}};
}

// lost0 goes into the rate's totals and time_line is taken as it is, so the caller must make both
// tell the same story. The pass flag and the reasons are not derived from the losses either. The
// direction from can1 to can0 has 3010 frames sent and none lost, which makes the two directions
// distinguishable in a table row.
Json rate(int kbit, bool pass, std::vector<std::string> reasons, Json time_line, int64_t lost0 = 0) {
    // The rate's own "interrupted" stays false. Tests of a stopped run set the flag at the top of
    // the report and give the rate "interrupted" as its reason.
    return {{"kbit", kbit}, {"pass", pass}, {"reasons", reasons}, {"interrupted", false}, {"checked_s", 3.0},
        {"drain_s", 0.1},
        {"directions", Json::array({direction("can0", "can1", 3000, lost0), direction("can1", "can0", 3010, 0)})},
        {"channels", Json::array({channel("can0", 0), channel("can1", 8)})}, {"time_line", time_line}};
}

// A complete report that is valid by default: both close codes are 0 and "codes" is empty. A test
// that sets a failing code adds its meaning to "codes" as well. The options name rate 500 whatever
// rates are passed in.
Json report(Json rates, const std::string& hardware = "Virtual CAN bus, 2 channels") {
    return {{"program", {{"name", "traffic_check"}, {"version", "1.0.0"}}}, {"started", "2026-01-01T00:00:00Z"},
        {"options", {{"rates", {500}}, {"seconds", 3}, {"load_percent", 50}, {"drain_seconds", 3}}},
        {"device",
            {{"hardware_type", hardware}, {"serial", "VCAN1"}, {"channels", {"can0", "can1"}}, {"board_code", 0}}},
        {"device_close_code", 0}, {"library_deinit_code", 0}, {"interrupted", false}, {"rates", rates},
        {"codes", Json::object()}};
}

// A failing rate: 21 lost can0->can1 in its second second, one of them
// found again in the third.
Json failing_rate() {
    // The 21 in the bucket from 1 to 2 s, in the reason and in the last argument must stay equal.
    // The counter of 130 makes can1 error passive in that same bucket. The last bucket is only 0.1
    // s long, matching the drain time after 3 s of checking.
    return rate(500, false, {"21 frames lost can0->can1"},
        Json::array({bucket(0, 1, {0, 0}), bucket(1, 2, {21, 0}, 130), bucket(2, 3, {0, 0}), bucket(3, 3.1, {0, 0})}),
        21);
}

Json passing_rate(int kbit) { return rate(kbit, true, {}, Json::array({bucket(0, 1, {0, 0}), bucket(1, 2, {0, 0})})); }

// For documents that must be accepted. EXPECT is used because the fatal ASSERT macros return
// without a value and so cannot stand in a function that returns a string; after a failure the
// caller goes on with whatever html came back.
std::string page_of(const Json& document) {
    const HtmlPage page = html_page(document.dump());
    EXPECT_EQ(page.error, "");
    return page.html;
}

// Matches the heading exactly, with one word in capitals. If the heading is gone or written
// differently the caller gets no verdict word, and its comparison fails.
std::string verdict_of(const std::string& html) {
    std::smatch m;
    // The match refers to positions inside html, so the word is copied out with str() before the
    // function returns.
    return std::regex_search(html, m, std::regex("<h1 id=\"verdict-text\">([A-Z]+)</h1>")) ? m[1].str() : "";
}

// Every element with the given class: its attributes as text.
std::vector<std::string> marks(const std::string& html, const std::string& kind) {
    std::vector<std::string> found;
    // The class must be the first attribute and must be exactly "mark" and the kind. The captured
    // text ends at the first ">", which works for lane names because the page writes their ">" as
    // &gt;. The regex is a named object since the iterator keeps a pointer to it.
    const std::regex mark("<g class=\"mark " + kind + "\"([^>]*)>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), mark); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// The space before the name makes it match a whole attribute: asking for "id" does not hit the end
// of a longer name such as "data-id". The value comes back as written in the page, with its
// escapes still in place.
std::string attribute(const std::string& attributes, const std::string& name) {
    std::smatch m;
    return std::regex_search(attributes, m, std::regex(" " + name + "=\"([^\"]*)\"")) ? m[1].str() : "";
}

// Covers the order of precedence: a real failure outranks an interruption, and an interruption
// outranks a pass. The cases also show that passing rates are not enough, since the device's close
// code and an empty list of rates count too.
TEST(HtmlPage, TheVerdictComesFirstFromTheRatesAndTheDeviceClose) {
    struct Case {
        const char* name;
        Json document;
        const char* verdict;
        const char* reason;  // a reason the header names, "" for none
    };
    // The only fault here is the close code. The meaning is stored under the text "7", since JSON
    // object keys are strings, and the header must show the number and the meaning together.
    Json closed_badly = report(Json::array({passing_rate(500)}));
    closed_badly["device_close_code"] = 7;
    closed_badly["codes"] = {{"7", "the device is not open"}};
    Json stopped = report(Json::array({rate(500, false, {"interrupted"}, Json::array())}));
    stopped["interrupted"] = true;
    // The rate at 500 failed for a loss of its own before the rate at 250 was interrupted, so the
    // verdict has to stay FAIL although the run was stopped.
    Json stopped_after_failure =
        report(Json::array({failing_rate(), rate(250, false, {"interrupted"}, Json::array())}));
    stopped_after_failure["interrupted"] = true;
    const Case cases[] = {
        {"all_pass", report(Json::array({passing_rate(125), passing_rate(500)})), "PASS", ""},
        {"a_rate_fails", report(Json::array({passing_rate(125), failing_rate()})), "FAIL",
            "500 kbit/s: 21 frames lost can0-&gt;can1"},
        // Every rate passed, but the device did not close: never a PASS.
        {"device_did_not_close", closed_badly, "FAIL", "the device did not close: code 7 (the device is not open)"},
        {"no_rates", report(Json::array()), "FAIL", "no rate was checked"},
        {"interrupted", stopped, "INTERRUPTED", "interrupted"},
        {"interrupted_after_a_failure", stopped_after_failure, "FAIL", "21 frames lost"},
    };
    for (const Case& c : cases) {
        const std::string html = page_of(c.document);
        EXPECT_EQ(verdict_of(html), c.verdict) << c.name;
        // The verdict before anything else of the body.
        EXPECT_LT(html.find("id=\"verdict-text\""), html.find("id=\"overview\"")) << c.name;
        // Only the header is searched, because the same reason may also stand further down the
        // page, where it would not show that the header names it.
        const size_t reasons_end = html.find("</header>");
        EXPECT_NE(html.substr(0, reasons_end).find(c.reason), std::string::npos) << c.name << "\n"
                                                                                 << html.substr(0, reasons_end);
        // One line put together from the hardware type, the serial and the channel list that
        // report() fills in.
        EXPECT_NE(html.find("Virtual CAN bus, 2 channels, serial VCAN1, channels can0 and can1"), std::string::npos)
            << c.name;
    }
}

// The losses are drawn in the bucket and lane the time line has them in,
// with the number it gives; a bucket where a frame was found again (a
// negative loss) and those without loss have no mark.
// A station's report: its verdict first, never a PASS the station did not
// give, each device's reasons named by the device, then each device's part.
TEST(HtmlPage, AStationShowsEveryDeviceUnderTheStationsVerdict) {
    // The station's pass is given by the case and not worked out from the devices. That allows a
    // station that failed although its one device passed.
    const auto station = [](bool pass, const std::string& missing, Json devices) {
        return Json{{"station", {{"devices_expected", 0}, {"devices_answered", devices.size()}, {"missing", missing},
                                    {"pass", pass}}},
            {"devices", devices}};
    };
    // A null report stands for a device that did not open: open_code becomes 3, pass becomes
    // false, and not_checked says why. The null check comes before the lookup into the rates,
    // which a null report does not have.
    const auto device = [](int index, Json device_report, const std::string& not_checked = "") {
        return Json{{"index", index}, {"open_code", device_report.is_null() ? 3 : 0}, {"close_code", 0},
            {"pass", not_checked.empty() && !device_report.is_null() && device_report["rates"][0]["pass"]},
            {"not_checked", not_checked}, {"report", device_report}};
    };
    const Json passing = report(Json::array({passing_rate(125), passing_rate(500)}));
    const Json failing = report(Json::array({passing_rate(125), failing_rate()}));
    struct Case {
        const char* name;
        Json document;
        const char* verdict;
        const char* reason;
    };
    // A reason from a device is expected with "device 1: " in front, while a missing device has no
    // entry of its own and is named by the station's text alone. The last case has nothing but the
    // station's own flag to fail on.
    const Case cases[] = {
        {"all_pass", station(true, "", Json::array({device(0, passing), device(1, passing)})), "PASS", ""},
        {"one_fails", station(false, "", Json::array({device(0, passing), device(1, failing)})), "FAIL",
            "device 1: 500 kbit/s: 21 frames lost can0-&gt;can1"},
        {"one_missing", station(false, "2 devices expected, 1 answered", Json::array({device(0, passing)})), "FAIL",
            "2 devices expected, 1 answered"},
        {"one_not_opened",
            station(false, "",
                Json::array({device(0, passing),
                    device(1, Json(nullptr), "the device could not be opened: code 3 (no such device)")})),
            "FAIL", "device 1: not checked: the device could not be opened: code 3 (no such device)"},
        // Every device passed, the station did not (the library did not end): never a PASS.
        {"station_not_passed", station(false, "", Json::array({device(0, passing)})), "FAIL", ""},
    };
    for (const Case& c : cases) {
        const std::string html = page_of(c.document);
        EXPECT_EQ(verdict_of(html), c.verdict) << c.name;
        const std::string header = html.substr(0, html.find("</header>"));
        EXPECT_NE(header.find(c.reason), std::string::npos) << c.name << "\n" << header;
        // Each device's part, its rates numbered on through the page, no id twice.
        std::set<std::string> ids;
        // Collects each id in the page. With two devices of two rates each, numbering that began
        // again at every device would produce the same id twice, and links within the page would
        // lead to the first one.
        const std::regex id(" id=\"([^\"]+)\"");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it) {
            EXPECT_TRUE(ids.insert((*it)[1]).second) << c.name << ": id " << (*it)[1] << " twice";
        }
        // A device that was not opened needs its part too. The id uses the device's index from the
        // report, not its place in the list.
        for (const Json& d : c.document["devices"]) {
            EXPECT_EQ(ids.count("device-" + std::to_string(d["index"].get<int>())), 1u) << c.name;
        }
    }
}

TEST(HtmlPage, LossMarksAreTheTimeLinesLossesWhereTheyHappened) {
    Json document = report(Json::array({passing_rate(125), failing_rate()}));
    // Bucket 2 now has a frame found again in lane 1: a loss of -1, with one frame out of order.
    // It must not be drawn as a loss, nor reduce the 21 drawn in bucket 1.
    document["rates"][1]["time_line"][2] = bucket(2, 3, {0, -1});
    const std::string html = page_of(document);
    const std::vector<std::string> losses = marks(html, "loss");
    // Fatal, because the lines below read the first element and would go out of range on an empty
    // list.
    ASSERT_EQ(losses.size(), 1u) << html;
    EXPECT_EQ(attribute(losses[0], "id"), "loss-1-0-1");  // rate 1, lane 0, bucket 1
    EXPECT_EQ(attribute(losses[0], "data-lost"), "21");
    EXPECT_EQ(attribute(losses[0], "data-from-s"), "1.000");
    EXPECT_EQ(attribute(losses[0], "data-to-s"), "2.000");
    // Compared in escaped form, as attribute() does not decode what it finds.
    EXPECT_EQ(attribute(losses[0], "data-lane"), "can0-&gt;can1");
    // The found frame shows as out of order where it came.
    const std::vector<std::string> faults = marks(html, "fault");
    ASSERT_EQ(faults.size(), 1u);
    // Rate 1, lane 1, bucket 2: the mark comes from the "reordered" count that bucket() sets for a
    // negative loss in that lane.
    EXPECT_EQ(attribute(faults[0], "id"), "fault-1-1-2");
    // Error passive read in bucket 1 is marked there.
    EXPECT_NE(html.find("can1 passive</title>P</text>"), std::string::npos);
}

// The overview: a row per rate, each figure the report's.
TEST(HtmlPage, TheOverviewHasARowPerRateWithTheReportsFigures) {
    const std::string html = page_of(report(Json::array({passing_rate(125), failing_rate()})));
    const size_t from = html.find("<table class=\"overview\">");
    // Cuts out the one table, so that rows of other tables on the page are not counted.
    const std::string table = html.substr(from, html.find("</table>", from) - from);
    // Needs a link to the rate's part, then cells of plain text. A cell with an element inside
    // would not match and the row would be missing from the count below.
    const std::regex row("<tr><td><a href=\"#rate-(\\d)\">(\\d+)</a></td>(<td[^>]*>[^<]*</td>)+</tr>");
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back((*it)[0]);
    ASSERT_EQ(rows.size(), 2u) << table;
    // The cells after the verdict are the frames sent by can0, the frames sent by can1 and the
    // frames lost.
    EXPECT_NE(rows[0].find(">125</a></td><td class=\"verdict pass\">PASS</td><td>3000</td><td>3010</td><td>0</td>"),
        std::string::npos)
        << rows[0];
    EXPECT_NE(
        rows[1].find(">500</a></td><td class=\"verdict fail\">&#10007; FAIL</td><td>3000</td><td>3010</td><td>21</td>"),
        std::string::npos)
        << rows[1];
    // 900 is the p99, not the median of 450 or the maximum of 1800. Each direction's load of
    // 0.2471 is rounded to 0.25 and followed by the load asked for. The 8/0 is can1's highest
    // counters from the rate's channel list, not the 130 in its time line.
    EXPECT_NE(
        rows[1].find("<td>900 &micro;s</td><td>0.25, 0.25 / 0.25</td><td>0/0</td><td>8/0</td>"), std::string::npos)
        << rows[1];
}

// Text from the device library or the reasons never becomes markup.
TEST(HtmlPage, TextFromTheReportIsEscaped) {
    // Puts markup into three places that come from outside the page's own code: the hardware name,
    // a reason and the channel names. The hardware name also carries both kinds of quotes and an
    // ampersand.
    Json document = report(Json::array({failing_rate()}), "<script>alert(1)</script>\"'&");
    document["rates"][0]["reasons"] = {"<img src=x onerror=alert(2)>"};
    document["device"]["channels"] = {"<b>can0", "can1</svg>"};
    const std::string html = page_of(document);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>can0"), std::string::npos);
    EXPECT_EQ(html.find("can1</svg>"), std::string::npos);
    // The text must still be there in escaped form, so leaving it out would fail as well. Each
    // character is escaped exactly once: a second pass would turn &lt; into &amp;lt; and the
    // search would miss it.
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
}

// Self-contained: no script, nothing fetched.
TEST(HtmlPage, ThePageNeedsNothingFromOutside) {
    const std::string html = page_of(report(Json::array({failing_rate()})));
    // Links inside the page, such as those to a rate, are allowed, so only an href that starts
    // with http is searched for. The report used here has none of these strings in its own text,
    // so a hit can only come from the page's markup.
    for (const char* outside : {"<script", "src=", "href=\"http", "url(http", "@import", "<link"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(html.find("@media print"), std::string::npos);
    EXPECT_NE(html.find("name=\"viewport\""), std::string::npos);
}

// A link test's page shows each channel in its role.
TEST(HtmlPage, ALinkTestShowsEachRole) {
    // In a link test one entry per channel takes the place of the two directions. It holds the
    // role, the counts, the round trip and the highest error counters together. A receiver has no
    // round trips, so the samples are 0 and the distribution is empty.
    Json lane = {{"name", "can1"}, {"role", "cansequence receive"}, {"sent", 0}, {"received", 6336}, {"lost", 53},
        {"duplicated", 0}, {"reordered", 0}, {"corrupted", 0}, {"load", 0.0}, {"load_asked", 0.0},
        {"round_trip_us", {{"median", 0}, {"p99", 0}, {"max", 0}, {"samples", 0}, {"resolution", 1},
                              {"distribution", Json::array()}}},
        {"highest_tec", 0}, {"highest_rec", 0}};
    // The bucket's entry likewise joins the counts and the error counters, which bucket() keeps in
    // two lists. Its 53 lost equal the rate's total.
    Json bucket_lane = {{"name", "can1"}, {"sent", 0}, {"received", 2000}, {"lost", 53}, {"duplicated", 0},
        {"reordered", 0}, {"corrupted", 0}, {"load", 0.0}, {"tec", 0}, {"rec", 0}, {"error_state", "active"}};
    Json link_rate = {{"kbit", 250}, {"pass", false}, {"reasons", {"53 frames lost on can1"}}, {"interrupted", false},
        {"checked_s", 3.0}, {"drain_s", 0.1}, {"channels", Json::array({lane})},
        {"time_line", Json::array({{{"from_s", 0.0}, {"to_s", 1.0}, {"channels", Json::array({bucket_lane})}}})}};
    Json document = report(Json::array({link_rate}));
    document["options"]["link_test"] = {{"channels", {1}}, {"roles", {"cansequence receive"}}};
    const std::string html = page_of(document);
    EXPECT_EQ(verdict_of(html), "FAIL");
    EXPECT_NE(
        html.find("<td>can1</td><td>cansequence receive</td><td>0</td><td>6336</td><td>53</td>"), std::string::npos);
    // One channel with one lossy bucket gives one mark, and the lane is labelled with the
    // channel's name and role instead of a pair of channels.
    const std::vector<std::string> losses = marks(html, "loss");
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(attribute(losses[0], "data-lane"), "can1 cansequence receive");
    EXPECT_EQ(attribute(losses[0], "data-lost"), "53");
}

// Anything that is not one of this program's reports is refused with a
// reason, never drawn and never a crash.
TEST(HtmlPage, AnythingButAReportIsRefusedWithAReason) {
    // Each bad report starts as a good one and has a single thing spoiled, so the error can only
    // be about that. The damage sits at different depths: the top level, a rate, a direction and a
    // bucket.
    Json no_rates = report(Json::array());
    no_rates.erase("rates");
    Json rates_not_a_list = report(Json::array());
    rates_not_a_list["rates"] = "500";
    Json pass_as_text = report(Json::array({passing_rate(500)}));
    pass_as_text["rates"][0]["pass"] = "yes";
    Json count_as_text = report(Json::array({failing_rate()}));
    count_as_text["rates"][0]["directions"][0]["lost"] = "21";
    Json bucket_without_lanes = report(Json::array({failing_rate()}));
    bucket_without_lanes["rates"][0]["time_line"][1].erase("directions");
    Json one_direction = report(Json::array({failing_rate()}));
    // Removes the second direction by its index and leaves a list that is well formed but too
    // short.
    one_direction["rates"][0]["directions"].erase(1);
    Json other_program = report(Json::array());
    other_program["program"]["name"] = "something else";
    // Half of this text ends with its outer braces still open, so the parser has to fail at the
    // end of the input.
    const std::string whole = report(Json::array({failing_rate()})).dump();
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Each expected error is a part of the message, not all of it. The last case gives its length
    // of 15 because a string built from the bare literal would end at the NUL byte, after 10
    // characters.
    const Case cases[] = {
        {"empty", "", "not JSON"},
        {"cut_short", whole.substr(0, whole.size() / 2), "not JSON"},
        {"not_json", "kbit/s sent 0>1", "not JSON"},
        {"a_list", "[1, 2]", "not a traffic_check report"},
        {"a_number", "42", "not a traffic_check report"},
        {"empty_object", "{}", "no \"program\""},
        {"another_program", other_program.dump(), "does not name traffic_check"},
        {"no_rates", no_rates.dump(), "no \"rates\""},
        {"rates_not_a_list", rates_not_a_list.dump(), "\"rates\" is not a list"},
        {"pass_as_text", pass_as_text.dump(), "\"pass\" is not true or false"},
        {"count_as_text", count_as_text.dump(), "\"lost\" is not a whole number"},
        {"bucket_without_lanes", bucket_without_lanes.dump(), "no \"directions\""},
        {"one_direction", one_direction.dump(), "not two directions"},
        {"nul_bytes", std::string("{\"program\"\0: 1}", 15), "not JSON"},
    };
    for (const Case& c : cases) {
        // Calls html_page directly, since page_of expects no error. A refusal must also leave html
        // empty, so that no half-drawn page comes with the reason.
        const HtmlPage page = html_page(c.text);
        EXPECT_TRUE(page.html.empty()) << c.name;
        EXPECT_NE(page.error.find(c.error), std::string::npos) << c.name << ": " << page.error;
    }
}

}  // namespace
}  // namespace traffic_check
