// Where the console thread's text goes while the test runs.
#ifndef TRAFFIC_CONSOLE_OUTPUT_H
#define TRAFFIC_CONSOLE_OUTPUT_H

#include <string_view>

#include "traffic/output_queue.h"

namespace traffic {

class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    // A status line: shown if the output keeps up, skipped (and counted) if not.
    virtual void offer(std::string_view text, StatusLine kind) = 0;
    // A key confirmation or the end line: always shown, in order.
    virtual void put(std::string_view text) = 0;
};

}  // namespace traffic

#endif
