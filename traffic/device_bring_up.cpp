#include "traffic/device_bring_up.h"

#include <cstring>

#include "traffic/board_report.h"

namespace {

// Prints message with result in place of its %d when result is an error.
void report_error(int32_t result, const char* message, std::FILE* out) {
    if (result != 0) std::fprintf(out, message, static_cast<int>(result));
}

void print_sample_point(const char* format, const ChannelConfig& config, std::FILE* out) {
    const double sample_point = config.sample_point;
    std::fprintf(out, format, sample_point * 100);
}

}  // namespace

void open_device_and_report(BoardInfo& info, std::FILE* out) {
    (void)PELAX_LibraryInit(kKind);
    report_error(PELAX_OpenDevice(kKind, kDevice, 0), "open CAN device 0 is error ret:%d\n", out);
    std::memset(&info, 0, sizeof info);
    report_error(PELAX_ReadBoardInfo(kKind, kDevice, &info), "read info is error ret:%d\n", out);
    print_board_report(info, out);
    std::fflush(out);
}

void bring_up_channel0(ChannelConfig& config, std::FILE* out) {
    const int32_t init = PELAX_InitCAN(kKind, kDevice, 0, &config);
    report_error(init, "init device0 can0 is error ret:%d\n", out);
    const int32_t start = PELAX_OpenCAN(kKind, kDevice, 0);
    report_error(start, "start device0 can0 is error ret:%d\n", out);
    print_sample_point("device0 can0 SamplePoint:%3.1f%%\n", config, out);
    report_error(start, "start 1 can0 is error ret:%d\n", out);
    if (init == 0 && start == 0) std::fputs("start device0 can0 is ok\n", out);
    std::fflush(out);
}

void bring_up_channel1(ChannelConfig& config, std::FILE* out) {
    const int32_t init = PELAX_InitCAN(kKind, kDevice, 1, &config);
    report_error(init, "init device0 can1 is error ret:%d\n", out);
    const int32_t start = PELAX_OpenCAN(kKind, kDevice, 1);
    report_error(start, "start device0 can1 is error ret:%d\n", out);
    report_error(start, "start device0 can1 is error ret:%d\n", out);
    print_sample_point("device0 can1 SamplePoint:%3.1f%%\n", config, out);
    if (init == 0 && start == 0) std::fputs("start device0 can1 is ok\n", out);
    std::fflush(out);
}
