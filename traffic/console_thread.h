// The console thread: shows the counters and send-error counts every cycle,
// toggles sending on ENTER, closes everything on 'e', and stops sending by
// itself when the send-stop rule says the bus takes no frames.
#ifndef TRAFFIC_CONSOLE_THREAD_H
#define TRAFFIC_CONSOLE_THREAD_H

#include <cstdint>

#include "device/device_library.h"
#include "traffic/console_output.h"

namespace traffic {

// Where the console thread's key presses come from.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual bool key_waiting() = 0;
    virtual int read_key() = 0;
};

struct ConsoleState {
    int32_t last_send_error0 = 0;
    int32_t last_send_error1 = 0;
    ErrorInfo error_info[2] = {};
    int last_key = 0;
};

constexpr int kKeyCarriageReturn = 0x0D;
constexpr int kKeyLineFeed = 0x0A;
constexpr int kKeyClose = 0x65;  // 'e', lower case only

// Acts on one key code: ENTER toggles sending, 'e' runs the close sequence,
// anything else is ignored.
void handle_key(int key, ConsoleOutput& out);

// One cycle: status block (or the closed line), sleep 1 ms, at most one key,
// sleep 20 ms, error information of both channels, the send-error line and
// the send-stop rule. Nothing in it waits for the output.
void console_cycle(ConsoleState& state, KeySource& keys, ConsoleOutput& out);

// The output the thread's routine writes to; set before it starts.
void set_console_output(ConsoleOutput* out);

// The thread's routine: cycles on the console keyboard until asked to end.
void console_thread();

// Asks console_thread() to return after its current cycle.
void console_thread_request_end();
bool console_thread_ended();

}  // namespace traffic

#endif
