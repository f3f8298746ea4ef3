// traffic_check: an unattended check of both channels, rate by rate, with a
// verdict. It uses only the twelve operations of the device library.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "device/board_identity.h"
#include "device/error_codes.h"
#include "device/device_library.h"
#include "device/imported_operations.h"
#include "device/printable_text.h"
#include "platform/ending_requests.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/report_file.h"
#include "traffic_check/html_report.h"
#include "traffic_check/library_codes.h"
#include "traffic_check/options.h"
#include "traffic_check/progress_display.h"
#include "traffic_check/two_channel_check.h"
#include "traffic_check/report.h"
#include "traffic_check/report_writing.h"
#include "traffic_check/role_table.h"
#include "traffic_check/station.h"
#include "traffic_check/link_test.h"

#ifdef _WIN32
#include <io.h>
#define STDOUT_IS_TERMINAL (_isatty(_fileno(stdout)) != 0)
#else
#include <unistd.h>
#define STDOUT_IS_TERMINAL (isatty(STDOUT_FILENO) != 0)
#endif

namespace {

using namespace traffic_check;

// What the run's loops watch: Ctrl-C, SIGTERM, the console closed, the
// reader of the output gone.
const std::atomic<bool>& interrupted = platform::ending_requested();

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string quoted(const std::string& path) {
    std::string shown(1, '\'');
    shown += pelax::printable_text(path);
    shown += '\'';
    return shown;
}

// The files the device library writes on its own, named in the environment;
// a report on one of them would overwrite it or be overwritten.
constexpr const char* kLibraryOutputs[] = {"PELAX_BUS_LOG", "PELAX_TRACE"};

// Two outputs of one run on one file are refused before the run: the two
// reports, or a report and a file of the library's.
std::string clash_of_outputs(const Options& options) {
    const std::pair<const char*, const std::string*> reports[] = {
        {"--json", &options.json_path}, {"--junit", &options.junit_path}, {"--html", &options.html_path}};
    for (size_t a = 0; a < std::size(reports); ++a) {
        for (size_t b = a + 1; b < std::size(reports); ++b) {
            if (!reports[a].second->empty() && !reports[b].second->empty() &&
                platform::same_file(*reports[a].second, *reports[b].second)) {
                return std::string(reports[a].first) + " and " + reports[b].first + " name the same file";
            }
        }
    }
    for (const char* variable : kLibraryOutputs) {
        const std::string library_output = platform::environment_value(variable);
        if (library_output.empty()) continue;
        for (const auto& [option, path] : reports) {
            if (!path->empty() && platform::same_file(*path, library_output)) {
                return std::string(option) + " and " + variable + " name the same file";
            }
        }
    }
    return {};
}

bool prepare_reports(const Options& options, Reports& reports) {
    const std::string clash = clash_of_outputs(options);
    if (!clash.empty()) {
        std::fprintf(stderr, "traffic_check: %s\n", clash.c_str());
        return false;
    }
    for (const auto& [path, file] : {std::pair{&options.json_path, &reports.json},
             std::pair{&options.junit_path, &reports.junit}, std::pair{&options.html_path, &reports.html}}) {
        if (path->empty()) continue;
        const std::string problem = file->prepare(*path, quoted(*path));
        if (!problem.empty()) {
            std::fprintf(stderr, "traffic_check: %s\n", problem.c_str());
            return false;
        }
    }
    return true;
}

bool listens_only(const Options& options) {
    for (const Role role : options.roles) {
        if (role_entry(role).sends) return false;
    }
    return true;
}

// --from-json: the page of a report that exists, and nothing checked. A file
// that cannot be read, or is not such a report, is an input error (status 2).
int draw_from_json(const Options& options) {
    const std::filesystem::path source = platform::path_from_utf8(options.from_json_path);
    std::error_code error;
    const std::filesystem::file_status found = std::filesystem::status(source, error);
    if (found.type() != std::filesystem::file_type::regular) {
        const std::string why = found.type() == std::filesystem::file_type::not_found ? "no such file"
                                : error                                               ? error.message()
                                                                                      : "not a file";
        std::fprintf(
            stderr, "traffic_check: --from-json %s: %s\n", quoted(options.from_json_path).c_str(), why.c_str());
        return kExitCannotStart;
    }
    if (platform::same_file(options.from_json_path, options.html_path)) {
        std::fprintf(stderr, "traffic_check: --from-json and --html name the same file\n");
        return kExitCannotStart;
    }
    std::ifstream in(source, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || in.bad()) {
        std::fprintf(
            stderr, "traffic_check: --from-json %s could not be read\n", quoted(options.from_json_path).c_str());
        return kExitCannotStart;
    }
    const HtmlPage page = html_page(text.str());
    if (!page.error.empty()) {
        std::fprintf(stderr, "traffic_check: --from-json %s: %s\n", quoted(options.from_json_path).c_str(),
            pelax::printable_text(page.error).c_str());
        return kExitCannotStart;
    }
    platform::ReportFile html;
    if (const std::string problem = html.prepare(options.html_path, quoted(options.html_path)); !problem.empty()) {
        std::fprintf(stderr, "traffic_check: %s\n", problem.c_str());
        return kExitCannotStart;
    }
    if (const std::string problem = html.commit(page.html); !problem.empty()) {
        std::fprintf(stderr, "traffic_check: %s\n", problem.c_str());
        return kExitFail;
    }
    return kExitPass;
}

// Each rate in turn, until Ctrl-C: run_one(kbit, progress) runs it and
// judges it, print_line(judged) prints its line. A first rate whose bring-up the library refused in a way that can never
// work (refusal_of(judged) not empty: no such interface, ...) is no rate
// checked: the check ends there, with that text in `cannot_start`.
template <typename RunOne, typename RefusalOf, typename PrintLine>
auto each_rate(const Options& options, ProgressDisplay& display, RunOne run_one, RefusalOf refusal_of,
    PrintLine print_line, std::string& cannot_start) {
    std::vector<decltype(run_one(0u, Progress{}))> rates;
    for (const uint32_t kbit : options.rates_kbit) {
        if (interrupted.load()) break;
        display.start(kbit);
        const Progress progress = [&display](double done, uint64_t sent0, uint64_t sent1) {
            display.update(done, sent0, sent1);
            // A reader gone ends the run at once, not after the sweep.
            if (const int error = display.output_error(); error != 0) platform::note_output_error(error);
        };
        auto judged = run_one(kbit, progress);
        display.stop();
        platform::note_output_error(display.output_error());
        errno = 0;
        if (rates.empty() && !(cannot_start = refusal_of(judged)).empty()) break;
        print_line(judged);
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) platform::note_output_error(errno);
        rates.push_back(std::move(judged));
    }
    return rates;
}

// After the last rate: the device closed and the library ended, their
// results kept for the verdict and the reports.
void close_device(RunFacts& facts) {
    facts.close_code = PELAX_CloseDevice(pelax::kKindCode, pelax::kDeviceIndex);
    facts.deinit_code = PELAX_LibraryDeinit(pelax::kKindCode);
    platform::end_precise_sleeps();
    facts.interrupted = interrupted.load();
}

// A set-up the library refused for good: nothing was checked, and no
// report is written (as for any other start that failed; the status is
// returned, so that the reports' temporary files go with their owners).
int refuse_set_up(const std::string& refusal) {
    std::fflush(stdout);
    std::fprintf(stderr, "traffic_check: could not start: %s; nothing was checked\n", refusal.c_str());
    return kExitCannotStart;
}

// The rates' verdicts, and the device closed after them: one that did not
// close (or a library that did not end) may leave the interfaces as the
// check set them, and is named.
template <typename JudgedRate>
int status_of(const std::vector<JudgedRate>& rates, const RunFacts& facts) {
    bool all_pass = !rates.empty();
    for (const JudgedRate& j : rates) all_pass = all_pass && j.verdict.pass;
    std::fflush(stdout);
    if (facts.close_code != 0) {
        std::fprintf(
            stderr, "traffic_check: the device did not close: %s\n", pelax::code_text(facts.close_code).c_str());
        all_pass = false;
    }
    if (facts.deinit_code != 0) {
        std::fprintf(
            stderr, "traffic_check: the device library did not end: %s\n", pelax::code_text(facts.deinit_code).c_str());
        all_pass = false;
    }
    return all_pass ? kExitPass : kExitFail;
}

// Either check: its rates one after the other, each line printed as it
// ends; then the device closed, the table and the reports. A set-up refused
// for good (refused set) checked nothing: no table, no report.
template <typename Rate, typename RunOne, typename RefusalOf>
int check_rates(const Options& options, RunFacts& facts, const ChannelNames& names, ProgressDisplay& display,
    Reports& reports, RunOne run_one, RefusalOf refusal_of, bool& refused) {
    std::string cannot_start;
    const std::vector<Checked<Rate>> rates = each_rate(
        options, display, run_one, refusal_of,
        [&](const Checked<Rate>& judged) { print_rate_line(judged, names, stdout); }, cannot_start);
    close_device(facts);
    refused = !cannot_start.empty();
    if (refused) return refuse_set_up(cannot_start);
    print_table(rates, names, stdout);
    const bool json_wanted = reports.json.prepared() || reports.html.prepared();
    return finish_reports(status_of(rates, facts), reports, json_wanted ? json_report(rates, facts) : "",
        reports.junit.prepared() ? junit_report(rates, facts) : "");
}

}  // namespace

int main(int argc, char** argv) {
    platform::open_missing_standard_streams();
    const ParsedOptions parsed = parse_options(platform::program_arguments(argc, argv));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "traffic_check: %s\n%s", parsed.error.c_str(), usage());
        return kExitCannotStart;
    }
    if (parsed.options.help) {
        std::fputs(usage(), stdout);
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitPass : kExitFail;
    }
    const Options& options = parsed.options;
    if (!options.from_json_path.empty()) return draw_from_json(options);
    Reports reports;
    if (!prepare_reports(options, reports)) return kExitCannotStart;
    if (const std::string missing = pelax::missing_operation(); !missing.empty()) {
        std::fprintf(stderr,
            "traffic_check: the device library has no %s: it is not this device's library; nothing was checked\n",
            missing.c_str());
        return kExitCannotStart;
    }
    platform::catch_ending_requests();

    RunFacts facts;
    facts.options = options;
    facts.started_utc = utc_now();
    const int32_t init = PELAX_LibraryInit(pelax::kKindCode);
    if (init == 0 && options.station) {
        // Several devices at once, each with its own verdicts.
        // Ctrl-C ends a link test whose roles only answer or receive as its way to end; any other check, 130.
        const bool ctrl_c_ends_normally = !options.roles.empty() && listens_only(options);
        return platform::end_as_asked(check_station(options, facts, interrupted, reports), ctrl_c_ends_normally);
    }
    const int32_t open = init == 0 ? PELAX_OpenDevice(pelax::kKindCode, pelax::kDeviceIndex, 0) : init;
    if (open != 0) {
        std::fprintf(stderr, "traffic_check: could not start: the device could not be opened: %s\n",
            pelax::code_text(open).c_str());
        if (init == 0) (void)PELAX_LibraryDeinit(pelax::kKindCode);
        return kExitCannotStart;
    }
    std::memset(&facts.board, 0, sizeof facts.board);
    facts.board_code = PELAX_ReadBoardInfo(pelax::kKindCode, pelax::kDeviceIndex, &facts.board);
    if (facts.board_code == 0) facts.device = pelax::identity_of(facts.board);
    // Which device runs, before anything else: a wrong library shows at once.
    std::printf("%s\n", device_line(facts).c_str());
    std::fflush(stdout);
    if (!options.expect_hardware.empty() &&
        (facts.board_code != 0 || facts.device.hardware_type != options.expect_hardware)) {
        std::fprintf(stderr, "traffic_check: the device is not the expected '%s'; nothing was checked\n",
            options.expect_hardware.c_str());
        (void)PELAX_CloseDevice(pelax::kKindCode, pelax::kDeviceIndex);
        (void)PELAX_LibraryDeinit(pelax::kKindCode);
        return kExitCannotStart;
    }
    ChannelNames names;
    for (int ch = 0; ch < 2; ++ch) names.name[ch] = facts.device.channel[ch];

    platform::begin_precise_sleeps();  // the loop's sleeps end when asked, not a tick later
    const bool terminal = STDOUT_IS_TERMINAL;
    ProgressDisplay display(stdout, terminal, terminal && platform::terminal_erases_lines());
    if (!options.roles.empty()) {
        // The link tests: each rate with the channels' roles.
        bool refused = false;
        const int status = check_rates<LinkTestRate>(
            options, facts, names, display, reports,
            [&](uint32_t kbit, const Progress& progress) {
                Checked<LinkTestRate> judged;
                judged.rate = run_roles(pelax::kDeviceIndex, kbit, options, interrupted, progress);
                judged.verdict = judge_roles(judged.rate, names);
                return judged;
            },
            [&](const Checked<LinkTestRate>& judged) { return set_up_refusal(judged.rate, names); }, refused);
        return refused ? status : platform::end_as_asked(status, listens_only(options));
    }
    // Each rate's frames carry a tag of their own, different from the last
    // run's too (it starts where the clock says), so that frames arriving
    // late from an earlier rate or run count as late, never against this one.
    uint8_t tag = static_cast<uint8_t>(std::chrono::steady_clock::now().time_since_epoch().count() >> 20);
    bool refused = false;
    const int status = check_rates<TwoChannelRate>(
        options, facts, names, display, reports,
        [&](uint32_t kbit, const Progress& progress) {
            Checked<TwoChannelRate> judged;
            judged.rate = run_rate(pelax::kDeviceIndex, kbit, ++tag, options, interrupted, progress);
            judged.verdict = judge(judged.rate.result, names);
            return judged;
        },
        [&](const Checked<TwoChannelRate>& judged) { return set_up_refusal(judged.rate.result, names); }, refused);
    return refused ? status : platform::end_as_asked(status);
}
