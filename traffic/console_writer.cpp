#include "traffic/console_writer.h"

#include <system_error>
#include <utility>

namespace traffic {

ConsoleWriter::ConsoleWriter(
    Sink sink, SkipReport report, size_t status_room, std::chrono::milliseconds report_interval)
        : sink_(std::move(sink)), report_(std::move(report)), report_interval_(report_interval), queue_(status_room) {
    try {
        thread_ = std::thread([this] { run(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        // Without a thread of its own the text is written where it is handed over.
    }
}

ConsoleWriter::~ConsoleWriter() { finish(); }

void ConsoleWriter::offer(std::string_view text, StatusLine kind) {
    std::unique_lock lock(mutex_);
    if (finished_ || !queue_.offer(text, kind)) return;
    if (threaded_) {
        wake_.notify_one();
    } else {
        write_out(lock, false);
    }
}

void ConsoleWriter::put(std::string_view text) {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    queue_.put(text);
    if (threaded_) {
        wake_.notify_one();
    } else {
        write_out(lock, false);
    }
}

// Writes what waits. The writer thread releases the lock meanwhile, so that
// text can be handed over while the sink waits for the output; without that
// thread the caller keeps it, so that two callers keep their order.
void ConsoleWriter::write_out(std::unique_lock<std::mutex>& lock, bool on_writer_thread) {
    const std::string piece = queue_.take();
    if (on_writer_thread) lock.unlock();
    const int error = piece.empty() ? 0 : sink_(piece);
    if (on_writer_thread) lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
    if (error != 0 || !queue_.empty()) return;
    // The output took all there was: say what it missed, now and then.
    const auto now = std::chrono::steady_clock::now();
    if (last_report_ != std::chrono::steady_clock::time_point{} && now - last_report_ < report_interval_) return;
    const SkippedLines skipped = queue_.take_skipped();
    if (!skipped.any()) return;
    last_report_ = now;
    if (on_writer_thread) lock.unlock();
    report_(skipped);
    if (on_writer_thread) lock.lock();
}

void ConsoleWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
        if (queue_.empty()) return;  // finishing, and all is written
        write_out(lock, true);
    }
}

void ConsoleWriter::finish() {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    finishing_ = true;
    wake_.notify_one();
    lock.unlock();
    if (threaded_) thread_.join();
    lock.lock();
    finished_ = true;
    const SkippedLines skipped = queue_.take_skipped();
    lock.unlock();
    if (skipped.any()) report_(skipped);
}

int ConsoleWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace traffic
