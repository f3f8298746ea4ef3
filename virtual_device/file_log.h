// A log file that never holds up the library and never loses a line
// silently.
//
// The library hands lines over under its lock; a thread of the log's own
// writes them, so a slow reader (a FIFO read by a slow program, a slow disk)
// costs the library nothing. Lines wait in a bounded queue: a reader that
// keeps up on average gets every line; only when the queue is full is a line
// lost, and counted. Where the system cannot start the thread (and on
// Windows, where logs are plain files), lines are written by the caller.
//
// Lines are appended (O_APPEND), each with one write() of the whole line, so
// two writers on one file (two programs, or one log file named twice) keep
// whole lines; a file that already holds lines keeps them. Opening never
// waits: a FIFO that nobody reads is refused. The first line lost (a full
// disk, a file size limit, a reader that falls behind) prints one message
// naming the file and the cause on the message stream; later ones are
// counted, and report_losses() says how many. A FIFO whose reader goes away
// is reported once and not written again.
#ifndef VIRTUAL_DEVICE_FILE_LOG_H
#define VIRTUAL_DEVICE_FILE_LOG_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace virtual_device {

// A minute of the bus log at its busiest, or of the trace at the test's pace.
constexpr size_t kLogQueueBytes = size_t{4} << 20;
// At the close, how long a reader that takes nothing at all is waited for.
constexpr std::chrono::milliseconds kLogStallLimit{2000};

class FileLog {
public:
    explicit FileLog(std::FILE* messages = stderr, size_t queue_bytes = kLogQueueBytes);
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;
    ~FileLog() { close(); }

    // Opens path for appending. Returns an empty string, or why it cannot be
    // opened (the log then stays closed).
    std::string open(const std::string& path);
    // Writes what waits while the reader takes it (giving up after
    // kLogStallLimit without progress), then reports the losses.
    void close();
    bool is_open() const { return open_; }
    const std::string& path() const { return path_; }

    // Never waits for the file.
    void write_line(const std::string& line);
    // Waits until every line handed over has been written or lost (or until
    // the reader has taken nothing for kLogStallLimit).
    void flush();

    uint64_t lines_lost() const;
    // One message with the lines lost since the last report, if any.
    void report_losses();

private:
    enum class Cause { none, write_failed, queue_full, reader_gone };

    void run();
    void write_waiting(std::unique_lock<std::mutex>& lock, bool on_writer_thread);
    // 0, or the error that lost the line; waits on a full FIFO until
    // give_up() says so.
    int write_whole(const std::string& line);
    void note_loss(Cause cause, int error);

    std::FILE* messages_;
    size_t queue_bytes_;
    int fd_ = -1;
    bool open_ = false;
    std::string path_;

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable progress_;
    std::deque<std::string> waiting_;  // whole lines with their newline
    size_t waiting_bytes_ = 0;
    bool writing_ = false;  // a line is out of the queue, being written
    bool closing_ = false;
    bool reader_gone_ = false;  // or stalled at the close: no more writes
    std::string notice_;        // messages the writer is still to show
    uint64_t lost_ = 0;
    uint64_t reported_lost_ = 0;
    std::chrono::steady_clock::time_point last_progress_{};
    bool threaded_ = false;
    std::thread writer_;
};

}  // namespace virtual_device

#endif
