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

#ifdef _WIN32
#include <io.h>
#define STDOUT_IS_TERMINAL (_isatty(_fileno(stdout)) != 0)
#else
#include <unistd.h>
#define STDOUT_IS_TERMINAL (isatty(STDOUT_FILENO) != 0)
#endif

namespace {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitCannotStart = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};

extern "C" void on_interrupt(int) { interrupted.store(true); }

// A bar that redraws itself on a terminal: "  500 kbit/s [#####     ] 1059 1067".
void draw_bar(uint32_t kbit, double done, uint64_t sent0, uint64_t sent1) {
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(done * kWidth + 0.5);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : ' ';
    bar[kWidth] = '\0';
    std::printf("\r%5u kbit/s [%s] %llu and %llu frames sent", kbit, bar, static_cast<unsigned long long>(sent0),
                static_cast<unsigned long long>(sent1));
    std::fflush(stdout);
}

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

    // A live bar on a terminal; plain lines when the output is a pipe or a file.
    const bool live = STDOUT_IS_TERMINAL;
    std::vector<Judged> rates;
    for (const uint32_t kbit : options.rates_kbit) {
        if (interrupted.load()) break;
        Judged judged;
        const Progress bar = [kbit](double done, uint64_t sent0, uint64_t sent1) { draw_bar(kbit, done, sent0, sent1); };
        judged.run = run_rate(kbit, options, interrupted, live ? bar : Progress{});
        if (live) std::fputs("\r\x1b[K", stdout);  // the bar gives way to the rate's line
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
