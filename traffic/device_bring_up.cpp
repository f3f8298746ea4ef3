#include "traffic/device_bring_up.h"

#include <cstring>

#include "traffic/board_report.h"
#include "traffic/device_address.h"

namespace traffic {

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

namespace {

// What each channel prints. The channels differ: channel 0 reports a failed
// start once before and once after its sample-point line, with two texts;
// channel 1 twice before it, with one.
struct ChannelMessages {
    const char* init_error;
    const char* start_error;
    const char* start_error_again;
    bool again_after_sample_point;
    const char* sample_point;
    const char* ok;
};

constexpr ChannelMessages kChannelMessages[2] = {
    {"init device0 can0 is error ret:%d\n", "start device0 can0 is error ret:%d\n", "start 1 can0 is error ret:%d\n",
        true, "device0 can0 SamplePoint:%3.1f%%\n", "start device0 can0 is ok\n"},
    {"init device0 can1 is error ret:%d\n", "start device0 can1 is error ret:%d\n",
        "start device0 can1 is error ret:%d\n", false, "device0 can1 SamplePoint:%3.1f%%\n",
        "start device0 can1 is ok\n"},
};

}  // namespace

void bring_up_channel(int channel, ChannelConfig& config, std::FILE* out) {
    const ChannelMessages& say = kChannelMessages[channel];
    const int32_t init = PELAX_InitCAN(kKind, kDevice, channel, &config);
    report_error(init, say.init_error, out);
    const int32_t start = PELAX_OpenCAN(kKind, kDevice, channel);
    report_error(start, say.start_error, out);
    if (!say.again_after_sample_point) report_error(start, say.start_error_again, out);
    print_sample_point(say.sample_point, config, out);
    if (say.again_after_sample_point) report_error(start, say.start_error_again, out);
    if (init == 0 && start == 0) std::fputs(say.ok, out);
    std::fflush(out);
}

}  // namespace traffic
