#include "traffic/program_flow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "traffic/channel_prompt.h"
#include "traffic/console_thread.h"
#include "traffic/console_writer.h"
#include "traffic/device_bring_up.h"
#include "traffic/receive_loop.h"
#include "traffic/sender_thread.h"
#include "traffic/shared_state.h"

namespace traffic {

namespace {

constexpr unsigned kEndPauseMs = 5000;
constexpr unsigned kThreadEndWaitMs = 2000;

// Records handed to the library live as long as the process.
BoardInfo board_info;
ChannelConfig channel_config[2];
ReceiveChannel receive_channels[2];

void zero_counters() {
    test_recv_count1.store(0);
    test_recv_count2.store(0);
    test_send_count3.store(0);
    test_send_count4.store(0);
}

// The sender ends by itself after the close; the console thread is asked to.
// Both are out of their loops before the process tears down its statics.
void let_threads_finish() {
    console_thread_request_end();
    for (unsigned waited = 0; waited < kThreadEndWaitMs; ++waited) {
        if (console_thread_ended() && sender_thread_ended()) return;
        platform::sleep_ms(1);
    }
}

void report_skipped(const SkippedLines& skipped) {
    std::fprintf(stderr,
        "traffic_test: the output did not keep up: %llu status blocks and %llu send-error lines "
        "were not shown\n",
        static_cast<unsigned long long>(skipped.blocks), static_cast<unsigned long long>(skipped.send_error_lines));
}

// The test runs to its end whatever happened to its output, but output that
// could not be written (a full disk, a closed pipe with SIGPIPE ignored) is
// not reported as success.
int output_status(std::FILE* out, int writer_error) {
    errno = 0;
    const bool failed = std::fflush(out) != 0 || std::ferror(out) != 0 || writer_error != 0;
    if (!failed) return 0;
    const int error = writer_error != 0 ? writer_error : errno;
    std::fprintf(stderr, "traffic_test: some of the output could not be written%s%s\n", error != 0 ? ": " : "",
        error != 0 ? std::strerror(error) : "");
    return 1;
}

}  // namespace

int run_traffic_test() {
    platform::open_missing_standard_streams();
    std::FILE* const out = platform::standard_output();
    platform::console_open();
    device_closed.store(0);
    platform::raise_process_priority();
    platform::begin_precise_sleeps();

    open_device_and_report(board_info, out);

    channel_config[0] = ask_channel_config(kCan0Header, kCan0Prompt, platform::console_lines(), out);
    bring_up_channel(0, channel_config[0], out);
    channel_config[1] = ask_channel_config(kCan1Header, kCan1Prompt, platform::console_lines(), out);
    bring_up_channel(1, channel_config[1], out);
    std::fflush(out);

    // From here on the console's text goes through a writer thread, so that
    // no key and no close waits for the output. It outlives the threads.
    static ConsoleWriter writer(platform::write_standard_output, report_skipped);
    set_console_output(&writer);

    zero_counters();
    platform::console_begin_keys();
    platform::start_detached_thread<sender_thread>();
    platform::start_detached_thread<console_thread>();

    run_receive_loop(receive_channels);

    writer.put("test is over!\n");
    platform::sleep_ms(kEndPauseMs);

    let_threads_finish();
    writer.finish();  // everything shown before the terminal is given back
    platform::console_restore();
    platform::end_precise_sleeps();
    return output_status(out, writer.error());
}

}  // namespace traffic
