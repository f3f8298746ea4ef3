/*
 * Prints a rate's progress from a thread that lives between start() and stop(). update() leaves
 * the figures in atomics; run() wakes at a fixed period and has show() write what they hold at
 * that moment. stop() cuts the wait short, joins the thread and clears a terminal's bar. start()
 * calls stop() first, so one display thread at most is running. A failed write ends up in
 * output_error_ through flush().
 */
#include "traffic_check/progress_display.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <system_error>

namespace traffic_check {

namespace {

constexpr auto kBarEvery = std::chrono::milliseconds(100);
constexpr auto kLineEvery = std::chrono::seconds(10);
constexpr int kBarWidth = 20;
constexpr int kLineWidth = 79;  // the longest bar, which fits 80 columns

}  // namespace

std::string progress_bar(uint32_t kbit, double done, uint64_t sent0, uint64_t sent1) {
    // Rounds to the nearest cell: 0.48 of 20 cells is 9.6, and 10.1 is cut to 10.
    const int filled = static_cast<int>(done * kBarWidth + 0.5);
    std::string bar(kBarWidth, ' ');
    for (int i = 0; i < filled && i < kBarWidth; ++i) bar[static_cast<size_t>(i)] = '#';
    char text[128];
    std::snprintf(
        text, sizeof text, "%5u kbit/s [%s] %" PRIu64 " and %" PRIu64 " frames sent", kbit, bar.c_str(), sent0, sent1);
    return text;
}

std::string progress_line(uint32_t kbit, double done, uint64_t sent0, uint64_t sent1) {
    char text[128];
    std::snprintf(text, sizeof text, "%5u kbit/s: %d %% done, %" PRIu64 " and %" PRIu64 " frames sent", kbit,
        static_cast<int>(done * 100), sent0, sent1);
    return text;
}

void ProgressDisplay::start(uint32_t kbit) {
    // Must come first: assigning to a std::thread that is still joinable terminates the program,
    // and the old thread reads kbit_ without a lock.
    stop();
    kbit_ = kbit;
    done_per_mille_.store(0);
    sent_[0].store(0);
    sent_[1].store(0);
    stopping_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No display then; the check itself needs none.
    }
}

void ProgressDisplay::update(double done, uint64_t sent0, uint64_t sent1) {
    done_per_mille_.store(static_cast<uint32_t>(done * 1000));
    sent_[0].store(sent0);
    sent_[1].store(sent1);
}

void ProgressDisplay::stop() {
    if (!thread_.joinable()) return;
    {
        // Without the lock the flag could change between run()'s test of it and its sleep, and the
        // wake-up would be lost for up to 10 s.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (terminal_) {
        // The bar gives way to the rate's line.
        errno = 0;
        if (erases_lines_) {
            std::fputs("\r\x1b[K", out_);
        } else {
            std::fprintf(out_, "\r%*s\r", kLineWidth, "");
        }
        flush();
    }
}

void ProgressDisplay::flush() {
    // The C runtime of Windows may report a failed write only in the
    // stream's error indicator, not in fflush's result.
    if (std::fflush(out_) != 0 || std::ferror(out_) != 0) output_error_.store(errno != 0 ? errno : EIO);
}

void ProgressDisplay::show() {
    const double done = done_per_mille_.load() / 1000.0;
    // flush() stores errno, so a value left by an earlier call must not pass for this write's
    // error.
    errno = 0;
    if (terminal_) {
        std::fprintf(out_, "\r%s", progress_bar(kbit_, done, sent_[0].load(), sent_[1].load()).c_str());
    } else {
        std::fprintf(out_, "%s\n", progress_line(kbit_, done, sent_[0].load(), sent_[1].load()).c_str());
    }
    flush();
}

void ProgressDisplay::run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock,
        terminal_ ? std::chrono::duration_cast<std::chrono::milliseconds>(kBarEvery)
                  : std::chrono::duration_cast<std::chrono::milliseconds>(kLineEvery),
        [this] { return stopping_; })) {
        // Written without the mutex, so stop() can set its flag during a stalled write; its join()
        // still waits for that write.
        lock.unlock();
        show();
        lock.lock();
    }
}

}  // namespace traffic_check
