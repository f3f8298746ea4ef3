// The console's output written by a thread of its own, so that an output
// that does not take it (Ctrl-S on the terminal, a terminal nobody reads, a
// full pipe) holds up that thread only: keys and the close act at once.
//
// Each piece is handed to the sink with one call: a status block and its
// send-error line reach the terminal as one write, not one per line.
#ifndef TRAFFIC_CONSOLE_WRITER_H
#define TRAFFIC_CONSOLE_WRITER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "traffic/console_output.h"
#include "traffic/output_queue.h"

namespace traffic {

class ConsoleWriter : public ConsoleOutput {
public:
    // Writes all of its text, waiting as long as it takes; returns 0, or
    // the error that stopped it.
    using Sink = std::function<int(std::string_view)>;
    // Told what was skipped: once the output flows again (at most once in
    // report_interval), and at finish().
    using SkipReport = std::function<void(const SkippedLines&)>;

    ConsoleWriter(Sink sink, SkipReport report, size_t status_room = kStatusRoomBytes,
        std::chrono::milliseconds report_interval = std::chrono::seconds(10));
    ~ConsoleWriter() override;
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    void offer(std::string_view text, StatusLine kind) override;
    void put(std::string_view text) override;

    // Writes everything still waiting, however long the output takes, then
    // reports what was skipped. Text handed over afterwards is dropped.
    void finish();

    // The first error the sink returned, or 0.
    int error() const;

private:
    void run();
    void write_out(std::unique_lock<std::mutex>& lock, bool on_writer_thread);

    Sink sink_;
    SkipReport report_;
    std::chrono::milliseconds report_interval_;
    std::chrono::steady_clock::time_point last_report_{};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    OutputQueue queue_;
    bool finishing_ = false;
    bool finished_ = false;
    int error_ = 0;
    bool threaded_ = false;  // false when the system refused the thread: then the caller writes
    std::thread thread_;
};

}  // namespace traffic

#endif
