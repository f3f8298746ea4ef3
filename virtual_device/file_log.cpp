#include "virtual_device/file_log.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <system_error>
#include <utility>

#include "device/printable_text.h"

namespace virtual_device {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
int open_for_append(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* bytes, size_t size) { return _write(fd, bytes, static_cast<unsigned>(size)); }
void close_file(int fd) { _close(fd); }
void take_back(int, size_t) {}
void wait_writable(int) {}
void keep_broken_pipe_from_ending_the_process() {}
void take_broken_pipe_signal() {}
#else
// Non-blocking, so that opening a FIFO never waits for a reader, and a
// full FIFO can be waited on with a bound.
int open_for_append(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
}
long write_some(int fd, const char* bytes, size_t size) { return static_cast<long>(::write(fd, bytes, size)); }
void close_file(int fd) { ::close(fd); }

// Cuts off the first part of a line that could not be written whole (a disk
// that filled up within it), so that readers of the log find whole lines
// only; but never what another writer appended after it.
void take_back(int fd, size_t written) {
    struct stat file {};
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (written == 0 || end < 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size != end) return;
    // Should the cut fail, the part stays: its loss is reported all the same.
    const int cut = ftruncate(fd, end - static_cast<off_t>(written));
    (void)cut;
}

void wait_writable(int fd) {
    pollfd writable{fd, POLLOUT, 0};
    (void)poll(&writable, 1, 100);
}

// A write to a FIFO whose reader has gone raises SIGPIPE at the writing
// thread. The log's own thread keeps it blocked, so the write fails with
// EPIPE instead, and takes the pending signal away afterwards.
void keep_broken_pipe_from_ending_the_process() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

void take_broken_pipe_signal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
}
#endif

std::string open_error_text(int error) {
#ifdef ENXIO
    if (error == ENXIO) return "it is a FIFO that nobody reads";
#endif
    return std::strerror(error);
}

// The reader of a FIFO took nothing for kLogStallLimit while the log closed.
constexpr int kStalled = -1;

}  // namespace

FileLog::FileLog(std::FILE* messages, size_t queue_bytes) : messages_(messages), queue_bytes_(queue_bytes) {}

std::string FileLog::open(const std::string& path) {
    close();
    const int fd = open_for_append(path.c_str());
    if (fd < 0) return open_error_text(errno);
    fd_ = fd;
    open_ = true;
    path_ = path;
    lost_ = reported_lost_ = 0;
    reader_gone_ = closing_ = false;
#ifndef _WIN32
    try {
        writer_ = std::thread([this] { run(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false;  // lines are written by the caller
    }
#endif
    return {};
}

void FileLog::close() {
    if (!open_) return;
    {
        std::unique_lock lock(mutex_);
        closing_ = true;
        last_progress_ = Clock::now();
        work_.notify_one();
        if (!threaded_) write_waiting(lock, false);
    }
    if (threaded_) writer_.join();
    threaded_ = false;
    report_losses();
    close_file(fd_);
    fd_ = -1;
    open_ = false;
}

void FileLog::write_line(const std::string& line) {
    if (!open_) return;
    std::unique_lock lock(mutex_);
    if (reader_gone_) {
        ++lost_;
        return;
    }
    if (waiting_bytes_ + line.size() + 1 > queue_bytes_) {
        note_loss(Cause::queue_full, 0);
        work_.notify_one();  // the writer shows the message
        return;
    }
    waiting_.push_back(line + '\n');
    waiting_bytes_ += line.size() + 1;
    if (threaded_) {
        work_.notify_one();
    } else {
        write_waiting(lock, false);
    }
}

void FileLog::flush() {
    std::unique_lock lock(mutex_);
    if (!open_) return;
    if (!threaded_) {
        write_waiting(lock, false);
        return;
    }
    last_progress_ = Clock::now();
    while (!(waiting_.empty() && !writing_ && notice_.empty())) {
        work_.notify_one();
        if (progress_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
            Clock::now() - last_progress_ > kLogStallLimit) {
            return;
        }
    }
}

uint64_t FileLog::lines_lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void FileLog::report_losses() {
    std::unique_lock lock(mutex_);
    const uint64_t more = lost_ - reported_lost_;
    reported_lost_ = lost_;
    lock.unlock();
    if (more == 0) return;
    std::fprintf(messages_, "PELAXx64: %" PRIu64 " more lines could not be written to '%s'\n", more,
        pelax::printable_text(path_).c_str());
}

void FileLog::run() {
    keep_broken_pipe_from_ending_the_process();
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return closing_ || !waiting_.empty() || !notice_.empty(); });
        write_waiting(lock, true);
        if (closing_ && waiting_.empty()) return;
    }
}

// Writes the lines that wait, in order. On the log's own thread the lock is
// released while a line is written, so that lines can be handed over
// meanwhile; the caller of a log without that thread keeps it.
void FileLog::write_waiting(std::unique_lock<std::mutex>& lock, bool release) {
    for (;;) {
        if (!notice_.empty()) {
            const std::string notice = std::exchange(notice_, std::string());
            writing_ = true;
            if (release) lock.unlock();
            std::fputs(notice.c_str(), messages_);
            if (release) lock.lock();
            writing_ = false;
        }
        if (waiting_.empty()) break;
        std::string line = std::move(waiting_.front());
        waiting_.pop_front();
        waiting_bytes_ -= line.size();
        if (reader_gone_) {
            ++lost_;
            continue;
        }
        writing_ = true;
        if (release) lock.unlock();
        const int error = write_whole(line);
        if (release) lock.lock();
        writing_ = false;
        if (error == 0) {
            last_progress_ = Clock::now();
        } else {
            note_loss(error == EPIPE || error == kStalled ? Cause::reader_gone : Cause::write_failed, error);
        }
    }
    progress_.notify_all();
}

int FileLog::write_whole(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const long n = write_some(fd_, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            {
                std::lock_guard lock(mutex_);
                if (closing_ && Clock::now() - last_progress_ > kLogStallLimit) return kStalled;
            }
            wait_writable(fd_);
            continue;
        }
        const int error = n < 0 ? errno : ENOSPC;
        if (error == EPIPE) take_broken_pipe_signal();
        take_back(fd_, done);
        return error;
    }
    return 0;
}

// Counts a lost line; the first, and a reader that went away, get a
// message, shown by the writer outside the lock.
void FileLog::note_loss(Cause cause, int error) {
    ++lost_;
    const std::string path = pelax::printable_text(path_);
    if (cause == Cause::reader_gone) {
        reader_gone_ = true;
        notice_ += "PELAXx64: cannot write to '" + path + "': " +
                   (error == kStalled ? std::string("its reader took nothing for ") +
                                            std::to_string(kLogStallLimit.count() / 1000) + " s"
                                      : std::string("nobody reads it any more")) +
                   "; no more lines are written to it\n";
        reported_lost_ = lost_;
        return;
    }
    if (lost_ != 1) return;
    notice_ +=
        "PELAXx64: cannot write to '" + path + "': " +
        (cause == Cause::queue_full ? std::string("its reader falls behind") : std::string(std::strerror(error))) +
        "; lines that cannot be written are counted\n";
    reported_lost_ = 1;
}

}  // namespace virtual_device
