// traffic_check --html on the virtual device: the page of a run with a loss
// burst in its third second, the same page again from the JSON report alone,
// and that page as a browser shows it (headless Chromium): no console
// error, the verdict FAIL, and the loss drawn at the second the virtual
// device's bus log puts the fault in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_file.h"

namespace {

using Json = nlohmann::json;

// The fault: every 50th frame can1 receives is lost from 2 s to 3 s after its start.
constexpr const char* kFault = "drop:1:50,fault-from:1:2000,fault-until:1:3000";
constexpr double kFaultFrom = 2.0;
constexpr double kFaultUntil = 3.0;

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "html_page_" + std::to_string(getpid()) + "_" +
           name;  // the name last: its extension counts
}

// Runs a shell command; its exit status (-1 when it did not exit).
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

int run_check(const std::string& environment, const std::string& arguments, const std::string& out) {
    return run(
        environment + " " + quoted(TRAFFIC_CHECK_PATH) + " " + arguments + " > " + quoted(out) + " 2>&1 < /dev/null");
}

// Headless Chromium, or why the test cannot use it.
std::string chromium_missing() {
    if (run("command -v chromium > /dev/null 2>&1") != 0) return "chromium is not installed (Debian: chromium)";
    if (run("command -v timeout > /dev/null 2>&1") != 0) return "timeout is not installed (coreutils)";
    return "";
}

struct Browsed {
    int status = -1;
    std::string out;  // the DOM, with --dump-dom
    std::string log;  // Chromium's log, console messages included
};

// Chromium on `page` with `what` (--dump-dom or --screenshot=FILE), in a
// profile of its own, bounded in time. As root (CI) it needs --no-sandbox.
Browsed browse(const std::string& page, const std::string& what) {
    const std::string profile = temp_path("profile");
    std::filesystem::remove_all(profile);
    const std::string out = temp_path("browser_out");
    const std::string log = temp_path("browser_log");
    Browsed b;
    b.status = run("timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                   quoted(profile) + " --enable-logging=stderr --v=0 --window-size=1000,1600 " + what + " " +
                   quoted("file://" + page) + " > " + quoted(out) + " 2> " + quoted(log));
    b.out = read_file(out);
    b.log = read_file(log);
    std::filesystem::remove_all(profile);
    std::remove(out.c_str());
    std::remove(log.c_str());
    return b;
}

// Console messages in Chromium's log: lines with ":CONSOLE".
std::vector<std::string> console_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// The times (seconds, on the bus log's clock) of can0's frames to can1.
std::vector<double> checked_frames_of_can0(const std::string& bus_log) {
    std::vector<double> times;
    const std::regex line("\\((\\d+\\.\\d+)\\) can0 120#");
    for (auto it = std::sregex_iterator(bus_log.begin(), bus_log.end(), line); it != std::sregex_iterator(); ++it) {
        times.push_back(std::stod((*it)[1]));
    }
    return times;
}

struct LossMark {
    double from_s = 0;
    double to_s = 0;
    int64_t lost = 0;
    double x = 0;  // where it is drawn
};

std::vector<LossMark> loss_marks(const std::string& html) {
    std::vector<LossMark> marks;
    const std::regex mark(
        "<g class=\"mark loss\" id=\"loss-0-0-\\d+\" data-lost=\"(\\d+)\" data-lane=\"[^\"]*\" "
        "data-from-s=\"([0-9.]+)\" data-to-s=\"([0-9.]+)\"><title>[^<]*</title><path d=\"M([0-9.]+),");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), mark); it != std::sregex_iterator(); ++it) {
        marks.push_back({std::stod((*it)[2]), std::stod((*it)[3]), std::stoll((*it)[1]), std::stod((*it)[4]) + 5});
    }
    return marks;
}

// The x of the time axis' label "N s" in the first chart of the page.
double tick_x(const std::string& html, int second) {
    const size_t chart = html.find("<svg class=\"chart traffic\"");
    const std::string svg = html.substr(chart, html.find("</svg>", chart) - chart);
    std::smatch m;
    const std::regex tick("<text class=\"tick\" x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"middle\">" +
                          std::to_string(second) + " s</text>");
    return std::regex_search(svg, m, tick) ? std::stod(m[1]) : -1;
}

class HtmlPageOfARun : public testing::Test {
protected:
    void SetUp() override {
        std::remove(json.c_str());
        std::remove(html.c_str());
        std::remove(bus_log.c_str());
        status = run_check("PELAX_FAULTS='" + std::string(kFault) + "' PELAX_BUS_LOG=" + quoted(bus_log),
            "--rates 500 --seconds 5 --drain-seconds 1 --json " + quoted(json) + " --html " + quoted(html), out);
    }
    void TearDown() override {
        for (const std::string& path : {json, html, bus_log, out}) std::remove(path.c_str());
    }

    const std::string json = temp_path("report.json");
    const std::string html = temp_path("page.html");
    const std::string bus_log = temp_path("bus.log");
    const std::string out = temp_path("out");
    int status = -1;
};

// The page and the JSON report tell the same: a loss mark for each bucket
// of the time line with losses, their sum the rate's loss, and the same
// page drawn again from the report alone.
TEST_F(HtmlPageOfARun, ThePageDrawsTheReportsLossesAndIsTheSameFromTheReport) {
    ASSERT_EQ(status, 1) << read_file(out);
    const Json report = Json::parse(read_file(json));
    const Json& rate = report["rates"][0];
    ASSERT_FALSE(rate["pass"].get<bool>());
    const int64_t lost = rate["directions"][0]["lost"].get<int64_t>();
    ASSERT_GT(lost, 0) << read_file(out);
    const std::string page = read_file(html);
    const std::vector<LossMark> marks = loss_marks(page);
    int64_t drawn = 0;
    for (const LossMark& m : marks) drawn += m.lost;
    EXPECT_EQ(drawn, lost);
    // The time line adds up to the rate's figures, each way.
    for (size_t d = 0; d < 2; ++d) {
        for (const char* key : {"sent", "received", "lost", "duplicated", "reordered", "corrupted"}) {
            int64_t sum = 0;
            for (const Json& bucket : rate["time_line"]) sum += bucket["directions"][d][key].get<int64_t>();
            EXPECT_EQ(sum, rate["directions"][d][key].get<int64_t>()) << key << " direction " << d;
        }
    }
    size_t buckets_with_losses = 0;
    for (const Json& bucket : rate["time_line"])
        buckets_with_losses += bucket["directions"][0]["lost"].get<int64_t>() > 0;
    EXPECT_EQ(marks.size(), buckets_with_losses);

    const std::string again = temp_path("again.html");
    EXPECT_EQ(run_check("", "--html " + quoted(again) + " --from-json " + quoted(json), out), 0) << read_file(out);
    EXPECT_EQ(read_file(again), page) << "one report, one page";
    std::remove(again.c_str());
}

// In a browser: it loads without a console message, reads FAIL, and the
// loss is drawn at the second the bus log has the fault in.
TEST_F(HtmlPageOfARun, ABrowserShowsFailAndTheLossAtItsSecond) {
    ASSERT_EQ(status, 1) << read_file(out);
    if (const std::string missing = chromium_missing(); !missing.empty()) GTEST_SKIP() << missing;

    // The check for console messages sees one where there is one.
    const std::string noisy = temp_path("noisy.html");
    std::ofstream(noisy) << "<!DOCTYPE html><html><body><script>console.error('seen')</script></body></html>";
    const Browsed control = browse(noisy, "--dump-dom");
    std::remove(noisy.c_str());
    ASSERT_EQ(control.status, 0) << control.log;
    ASSERT_EQ(console_lines(control.log).size(), 1u) << control.log;

    const Browsed shown = browse(html, "--dump-dom");
    ASSERT_EQ(shown.status, 0) << shown.log;
    EXPECT_TRUE(console_lines(shown.log).empty()) << shown.log;
    EXPECT_NE(shown.out.find("<h1 id=\"verdict-text\">FAIL</h1>"), std::string::npos) << shown.out.substr(0, 2000);
    EXPECT_NE(shown.out.find("frames lost can0-&gt;can1"), std::string::npos);

    // The fault's second by the bus log: can1's window opens 2 s after its
    // start, which is just before can0's first frame (the time line's 0).
    const std::vector<double> frames = checked_frames_of_can0(read_file(bus_log));
    ASSERT_GT(frames.size(), 1000u);
    const double start = frames.front();
    size_t in_window = 0;
    for (const double t : frames) in_window += t - start >= kFaultFrom && t - start < kFaultUntil;
    const std::vector<LossMark> marks = loss_marks(shown.out);
    ASSERT_FALSE(marks.empty()) << shown.out;
    int64_t lost = 0;
    for (const LossMark& m : marks) {
        // Each mark in a bucket that the fault's window (by the bus log, give or take 50 ms) reaches.
        EXPECT_LT(m.from_s, kFaultUntil + 0.05) << m.from_s;
        EXPECT_GT(m.to_s, kFaultFrom - 0.05) << m.to_s;
        lost += m.lost;
    }
    // Every 50th frame of the window, and one more or less at its edges.
    EXPECT_NEAR(double(lost), double(in_window) / 50, 1.5) << in_window << " frames in the window";
    // Most of them in the bucket of the third second, drawn between the axis' 2 s and 3 s.
    const LossMark& most = *std::max_element(
        marks.begin(), marks.end(), [](const LossMark& a, const LossMark& b) { return a.lost < b.lost; });
    EXPECT_EQ(most.from_s, 2.0);
    EXPECT_GT(most.x, tick_x(shown.out, 2));
    EXPECT_LT(most.x, tick_x(shown.out, 3));
    EXPECT_GT(tick_x(shown.out, 2), 0);

    // A screenshot of it: a PNG of the window's size.
    const std::string png = temp_path("page.png");
    std::remove(png.c_str());
    const Browsed shot = browse(html, "--screenshot=" + quoted(png));
    ASSERT_EQ(shot.status, 0) << shot.log;
    const std::string image = read_file(png);
    std::remove(png.c_str());
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
    const auto big_endian = [&](size_t at) {
        return (uint32_t(uint8_t(image[at])) << 24) | (uint32_t(uint8_t(image[at + 1])) << 16) |
               (uint32_t(uint8_t(image[at + 2])) << 8) | uint32_t(uint8_t(image[at + 3]));
    };
    EXPECT_EQ(big_endian(16), 1000u);  // IHDR's width
    EXPECT_EQ(big_endian(20), 1600u);
}

// A link test's page: a row for each channel's role, and the receiver's
// losses marked in its own lane, as many as its record has.
TEST(HtmlPageOfALinkTest, ShowsEachRoleAndTheReceiversLosses) {
    const std::string json = temp_path("link.json");
    const std::string html = temp_path("link.html");
    const std::string out = temp_path("link_out");
    ASSERT_EQ(
        run_check("PELAX_FAULTS=drop:1:40",
            "--cansequence send,receive --rates 500 --seconds 2 --json " + quoted(json) + " --html " + quoted(html),
            out),
        1)
        << read_file(out);
    const Json report = Json::parse(read_file(json));
    const Json& receiver = report["rates"][0]["channels"][1];
    ASSERT_EQ(receiver["role"], "cansequence receive");
    const std::string page = read_file(html);
    EXPECT_NE(page.find("<h1 id=\"verdict-text\">FAIL</h1>"), std::string::npos);
    EXPECT_NE(page.find("<td>can0</td><td>cansequence send</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>can1</td><td>cansequence receive</td><td>0</td><td>" +
                        std::to_string(receiver["received"].get<int64_t>()) + "</td><td>" +
                        std::to_string(receiver["lost"].get<int64_t>()) + "</td>"),
        std::string::npos);
    int64_t drawn = 0;
    const std::regex mark(
        "<g class=\"mark loss\" id=\"loss-0-1-\\d+\" data-lost=\"(\\d+)\" data-lane=\"can1 cansequence receive\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), mark); it != std::sregex_iterator(); ++it)
        drawn += std::stoll((*it)[1]);
    EXPECT_EQ(drawn, receiver["lost"].get<int64_t>());
    EXPECT_GT(drawn, 0);
    for (const std::string& path : {json, html, out}) std::remove(path.c_str());
}

// A report that is not one, or no file at all: status 2 and the reason, no page.
TEST(HtmlPageFromJson, AnythingButAReportIsRefusedWithStatus2) {
    const std::string bad = temp_path("bad.json");
    const std::string page = temp_path("bad.html");
    const std::string out = temp_path("bad_out");
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* says;
    };
    for (const Case& c : {Case{"missing", nullptr, "no such file"}, Case{"not_json", "kbit/s 500 PASS", "not JSON"},
             Case{"cut_short", "{\"program\": {\"name\": \"traffic_check\"", "not JSON"},
             Case{"foreign", "{\"name\": \"another tool\", \"rates\": []}", "not a traffic_check report"}}) {
        std::remove(bad.c_str());
        if (c.content != nullptr) std::ofstream(bad) << c.content;
        EXPECT_EQ(run_check("", "--html " + quoted(page) + " --from-json " + quoted(bad), out), 2) << c.name;
        EXPECT_NE(read_file(out).find(c.says), std::string::npos) << c.name << ": " << read_file(out);
        EXPECT_FALSE(std::filesystem::exists(page)) << c.name;
    }
    EXPECT_EQ(run_check("", "--html " + quoted(page) + " --from-json " + quoted(testing::TempDir()), out), 2);
    for (const std::string& path : {bad, page, out}) std::remove(path.c_str());
}

}  // namespace
