#include "virtual_device/library_logs.h"

#include <cinttypes>

namespace vcan {

namespace {

std::string time_text(uint64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, us / 1000000, us % 1000000);
    return text;
}

}  // namespace

std::string candump_line(uint64_t wall_time_us, int channel, const CanFrame& frame) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "(%010" PRIu64 ".%06" PRIu64 ") can%d ", wall_time_us / 1000000,
                          wall_time_us % 1000000, channel);
    n += frame.extended ? std::snprintf(text + n, sizeof text - n, "%08" PRIX32 "#", frame.id & 0x1fffffff)
                        : std::snprintf(text + n, sizeof text - n, "%03" PRIX32 "#", frame.id & 0x7ff);
    if (frame.remote) {
        std::snprintf(text + n, sizeof text - n, "R");
    } else {
        for (int i = 0; i < frame.dlc && i < 8; ++i) {
            n += std::snprintf(text + n, sizeof text - n, "%02X", frame.data[i]);
        }
    }
    return text;
}

bool FileLog::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOLBF, 1 << 16);
    return file_ != nullptr;
}

void FileLog::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void FileLog::write_line(const std::string& line) {
    if (file_ == nullptr) return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
}

void FileLog::flush() {
    if (file_ != nullptr) std::fflush(file_);
}

void CallTrace::flush() {
    flush_polls();
    log_.flush();
}

void CallTrace::close() {
    flush_polls();
    log_.close();
}

void CallTrace::call(uint64_t now_ns, int thread, const std::string& text) {
    if (!log_.is_open()) return;
    flush_polls();
    log_.write_line(time_text(now_ns / 1000) + " t" + std::to_string(thread) + " " + text);
}

void CallTrace::empty_poll(uint64_t now_ns, int thread, int channel) {
    if (!log_.is_open()) return;
    PollRun& run = polls_[channel];
    ++run.count;
    run.last_ns = now_ns;
    run.thread = thread;
}

void CallTrace::flush_polls() {
    for (int channel = 0; channel < 2; ++channel) {
        PollRun& run = polls_[channel];
        if (run.count == 0) continue;
        log_.write_line(time_text(run.last_ns / 1000) + " t" + std::to_string(run.thread) +
                        " PELAX_GetReceiveCount(1,0," + std::to_string(channel) + ") = 0 count=0 (x" +
                        std::to_string(run.count) + ")");
        run = PollRun{};
    }
}

}  // namespace vcan
