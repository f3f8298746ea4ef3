/*
 * Runs the operator's side of the test in cycles that show the state, take a key and watch the
 * send errors. It steers the rest of the program through shared atomic words: send_enabled is
 * toggled by ENTER and cleared by the close sequence or the send-stop rule, and device_closed
 * switches the status block to the closed line. set_console_output() must come before
 * console_thread(), which dereferences the stored pointer at once.
 */
#include "traffic/console_thread.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"
#include "traffic/device_address.h"
#include "traffic/library_gate.h"
#include "traffic/send_stop_rule.h"
#include "traffic/shared_state.h"

namespace traffic {

namespace {

std::atomic<bool> end_requested{false};
std::atomic<bool> ended{false};
std::atomic<ConsoleOutput*> thread_output{nullptr};

class ConsoleKeys : public KeySource {
public:
    bool key_waiting() override { return platform::console_key_waiting(); }
    int read_key() override { return platform::console_read_key(); }
};

// The counters are unsigned words shown as signed numbers, so 2147483648 appears as -2147483648.
int as_int(std::atomic<uint32_t>& word) { return static_cast<int32_t>(word.load()); }

// The status block as one piece of text, or the closed line in its place.
void print_status(ConsoleOutput& out) {
    if (device_closed.load() != 0) {
        out.offer("the can channel and device is closed\n", StatusLine::block);
        return;
    }
    // With four numbers of 11 characters the block is 218 characters long, so it always fits and n
    // is its true length. Longer text needs a larger buffer, since snprintf returns the length it
    // wanted, not the length it wrote.
    char block[256];
    const int n = std::snprintf(block, sizeof block,
        "test_recv_count1:%d\ntest_recv_count2:%d\n"
        "test_send_count3:%d\ntest_send_count4:%d\n"
        "------------------press ENTER to stop or start send\n"
        "------------------press e to close can and device\n",
        as_int(test_recv_count1), as_int(test_recv_count2), as_int(test_send_count3), as_int(test_send_count4));
    out.offer(std::string_view(block, static_cast<size_t>(n)), StatusLine::block);
}

void print_send_errors(int32_t current0, int32_t current1, ConsoleOutput& out) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "send error can0--%d can1--%d\n", current0, current1);
    out.offer(std::string_view(line, static_cast<size_t>(n)), StatusLine::send_error);
}

// Sending is switched off before the library is closed, and device_closed is set last, so this
// sequence announces the close only once library_close() has returned.
void close_sequence() {
    send_enabled.store(0);
    library_close();
    device_closed.store(1);
}

}  // namespace

void handle_key(int key, ConsoleOutput& out) {
    if (key == kKeyCarriageReturn || key == kKeyLineFeed) {
        const uint32_t now = send_enabled.load() != 0 ? 0 : 1;
        send_enabled.store(now);
        out.put(now != 0 ? "Started...\n" : "Stopped...\n");
    } else if (key == kKeyClose) {
        close_sequence();
    }
}

void console_cycle(ConsoleState& state, KeySource& keys, ConsoleOutput& out) {
    print_status(out);
    platform::sleep_ms(1);

    // A key is read only when one is reported waiting, so a cycle without input goes on to the
    // error readings.
    if (keys.key_waiting()) {
        state.last_key = keys.read_key();
        handle_key(state.last_key, out);
    }
    platform::sleep_ms(20);

    // After the close the library is not called again; the last readings stand.
    if (!library_closed()) {
        (void)PELAX_ReadErrorInfo(kKind, kDevice, 0, &state.error_info[0]);
        (void)PELAX_ReadErrorInfo(kKind, kDevice, 1, &state.error_info[1]);
    }
    const int32_t current0 = state.error_info[0].send_error;
    const int32_t current1 = state.error_info[1].send_error;
    print_send_errors(current0, current1, out);

    if (send_should_stop(state.last_send_error0, state.last_send_error1, current0, current1)) {
        send_enabled.store(0);
    }
    // Stored after the rule has run, so that the rule compares this cycle's counts with those of
    // the cycle before.
    state.last_send_error0 = current0;
    state.last_send_error1 = current1;
}

void set_console_output(ConsoleOutput* out) { thread_output.store(out); }

void console_thread() {
    static ConsoleState state;
    ConsoleKeys keys;
    ConsoleOutput& out = *thread_output.load();
    while (!end_requested.load()) console_cycle(state, keys, out);
    // Set after the last cycle, so whoever sees it true knows that this routine no longer uses the
    // output.
    ended.store(true);
}

void console_thread_request_end() { end_requested.store(true); }

bool console_thread_ended() { return ended.load(); }

}  // namespace traffic
