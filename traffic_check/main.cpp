// traffic_check: an unattended check of both channels, rate by rate, with a
// verdict. It uses only the twelve operations of the device library.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "traffic_check/options.h"
#include "traffic_check/rate_run.h"
#include "traffic_check/report.h"

namespace {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitCannotStart = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};

extern "C" void on_interrupt(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
    using namespace traffic_check;
    const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "traffic_check: %s\n%s", parsed.error.c_str(), kUsage);
        return kExitCannotStart;
    }
    if (parsed.options.help) {
        std::fputs(kUsage, stdout);
        return kExitPass;
    }
    const Options& options = parsed.options;
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);

    const int32_t init = PELAX_LibraryInit(pelax::kKindCode);
    const int32_t open = init == 0 ? PELAX_OpenDevice(pelax::kKindCode, pelax::kDeviceIndex, 0) : init;
    if (open != 0) {
        std::fprintf(stderr, "traffic_check: the device could not be opened: code %d\n", static_cast<int>(open));
        if (init == 0) (void)PELAX_LibraryDeinit(pelax::kKindCode);
        return kExitCannotStart;
    }
    BoardInfo board;
    std::memset(&board, 0, sizeof board);
    (void)PELAX_ReadBoardInfo(pelax::kKindCode, pelax::kDeviceIndex, &board);

    std::vector<Judged> rates;
    for (const uint32_t kbit : options.rates_kbit) {
        if (interrupted.load()) break;
        Judged judged;
        judged.run = run_rate(kbit, options, interrupted);
        judged.verdict = judge(judged.run.result);
        if (judged.run.interrupted) {
            judged.verdict.pass = false;
            judged.verdict.reasons.push_back("interrupted");
        }
        print_rate_line(judged, stdout);
        rates.push_back(std::move(judged));
    }
    (void)PELAX_CloseDevice(pelax::kKindCode, pelax::kDeviceIndex);
    (void)PELAX_LibraryDeinit(pelax::kKindCode);

    print_table(rates, stdout);
    bool all_pass = !rates.empty();
    for (const Judged& j : rates) all_pass = all_pass && j.verdict.pass;
    int status = interrupted.load() ? kExitInterrupted : all_pass ? kExitPass : kExitFail;
    if (!options.json_path.empty() && !write_json(options.json_path, rates, board, interrupted.load())) {
        std::fprintf(stderr, "traffic_check: cannot write '%s'\n", options.json_path.c_str());
        status = status == kExitPass ? kExitFail : status;
    }
    if (!options.junit_path.empty() && !write_junit(options.junit_path, rates)) {
        std::fprintf(stderr, "traffic_check: cannot write '%s'\n", options.junit_path.c_str());
        status = status == kExitPass ? kExitFail : status;
    }
    if (std::fflush(stdout) != 0 && status == kExitPass) status = kExitFail;
    return status;
}
