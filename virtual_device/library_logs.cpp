/*
 * Converts frames to candump text and back, and writes the call trace through a FileLog. The
 * parser moves one index along the line and gives up at the first mismatch, so a half-read entry
 * is not returned. CallTrace counts empty polls per channel and writes each run as one line before
 * the next call line, at a flush or at the close. It takes no lock itself, so its callers must not
 * overlap.
 */
#include "virtual_device/library_logs.h"

#include <cinttypes>

namespace virtual_device {

namespace {

std::string time_text(uint64_t us) {
    char text[32];
    // The fraction is padded to six digits: 1005000 us gives "1.005000", not "1.5000".
    std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, us / 1000000, us % 1000000);
    return text;
}

}  // namespace

std::string candump_line(uint64_t wall_time_us, int channel, const CanFrame& frame) {
    char text[96];
    // n is the length so far and the place where the next part goes. snprintf returns the length
    // it wanted, so n stays inside the buffer only because the longest line, 64 characters, fits
    // in 96.
    int n = std::snprintf(text, sizeof text, "(%010" PRIu64 ".%06" PRIu64 ") can%d ", wall_time_us / 1000000,
                          wall_time_us % 1000000, channel);
    // The masks keep the identifier to exactly 8 or 3 digits. The digit count alone tells the
    // parser which kind it is: 0x123 is "00000123" when extended and "123" otherwise.
    n += frame.extended ? std::snprintf(text + n, sizeof text - n, "%08" PRIX32 "#", frame.id & 0x1fffffff)
                        : std::snprintf(text + n, sizeof text - n, "%03" PRIX32 "#", frame.id & 0x7ff);
    if (frame.remote) {
        // As candump writes it: the length follows the R unless it is 0.
        if (frame.dlc > 0) {
            std::snprintf(text + n, sizeof text - n, "R%d", frame.dlc);
        } else {
            std::snprintf(text + n, sizeof text - n, "R");
        }
    } else {
        // The second limit keeps a length above 8 from reading past the data bytes.
        for (int i = 0; i < frame.dlc && i < 8; ++i) {
            n += std::snprintf(text + n, sizeof text - n, "%02X", frame.data[i]);
        }
    }
    return text;
}

namespace {

bool hex_digit(char c, unsigned& value) {
    if (c >= '0' && c <= '9') value = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F') value = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') value = unsigned(c - 'a' + 10);
    else return false;
    return true;
}

// Reads count hex digits at text[at], moving at past them.
bool read_hex(std::string_view text, size_t& at, size_t count, uint32_t& value) {
    // On failure the index stays where it was. The callers ask for at most 8 digits, which just
    // fill the 32-bit value.
    if (text.size() < at + count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned digit = 0;
        if (!hex_digit(text[at + i], digit)) return false;
        value = value * 16 + digit;
    }
    at += count;
    return true;
}

bool read_decimal(std::string_view text, size_t& at, size_t count, uint64_t& value) {
    if (text.size() < at + count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    at += count;
    return true;
}

}  // namespace

std::optional<CandumpEntry> parse_candump_line(std::string_view line) {
    // (SECONDS.MICROS) canN ID#DATA, seconds 10 digits or more.
    CandumpEntry entry;
    if (line.size() < 2 || line[0] != '(') return std::nullopt;
    const size_t dot = line.find('.');
    // The digits start at index 1, so a dot at index 11 means ten digits of seconds.
    if (dot == std::string_view::npos || dot < 11) return std::nullopt;
    size_t at = 1;
    uint64_t seconds = 0, micros = 0;
    // The order matters: each test starts at the index the one before it left, and || stops at the
    // first failure.
    if (!read_decimal(line, at, dot - 1, seconds) || line[at++] != '.' || !read_decimal(line, at, 6, micros)) {
        return std::nullopt;
    }
    entry.wall_time_us = seconds * 1000000 + micros;
    // Seven characters must remain: ") can", the channel digit and the blank, which are read below
    // without another length check.
    if (line.substr(at, 5) != ") can" || line.size() < at + 7) return std::nullopt;
    at += 5;
    if (line[at] != '0' && line[at] != '1') return std::nullopt;
    entry.channel = line[at++] - '0';
    if (line[at++] != ' ') return std::nullopt;
    const size_t hash = line.find('#', at);
    if (hash == std::string_view::npos || (hash - at != 3 && hash - at != 8)) return std::nullopt;
    CanFrame& frame = entry.frame;
    frame.extended = hash - at == 8;
    if (!read_hex(line, at, hash - at, frame.id)) return std::nullopt;
    // The digits can hold more than an identifier may: "800" is three digits but above 0x7ff, so
    // the line is refused.
    if (frame.id > (frame.extended ? 0x1fffffffu : 0x7ffu)) return std::nullopt;
    ++at;  // '#'
    if (at < line.size() && line[at] == 'R') {
        frame.remote = true;
        ++at;
        if (at == line.size()) return entry;
        if (line.size() != at + 1 || line[at] < '0' || line[at] > '8') return std::nullopt;
        frame.dlc = static_cast<uint8_t>(line[at] - '0');
        return entry;
    }
    const size_t data_chars = line.size() - at;
    // Two digits make a byte, so 16 are the 8 bytes a frame can hold. No digits at all is a valid
    // frame of length 0.
    if (data_chars % 2 != 0 || data_chars > 16) return std::nullopt;
    frame.dlc = static_cast<uint8_t>(data_chars / 2);
    for (int i = 0; i < frame.dlc; ++i) {
        uint32_t byte = 0;
        if (!read_hex(line, at, 2, byte)) return std::nullopt;
        frame.data[i] = static_cast<uint8_t>(byte);
    }
    return entry;
}

void CallTrace::flush() {
    flush_polls();
    log_.report_losses();
}

void CallTrace::close() {
    // The pending runs must go out first, while the log can still take lines.
    flush_polls();
    log_.close();
}

void CallTrace::call(uint64_t now_ns, int thread, const std::string& text) {
    if (!log_.is_open()) return;
    // Writes the earlier polls first, so that the trace keeps the order of the calls.
    flush_polls();
    log_.write_line(time_text(now_ns / 1000) + " t" + std::to_string(thread) + " " + text);
}

void CallTrace::empty_poll(uint64_t now_ns, int thread, int channel) {
    if (!log_.is_open()) return;
    // The channel is not checked here; it must be 0 or 1.
    PollRun& run = polls_[channel];
    ++run.count;
    run.last_ns = now_ns;
    run.thread = thread;
}

void CallTrace::flush_polls() {
    for (int channel = 0; channel < 2; ++channel) {
        PollRun& run = polls_[channel];
        if (run.count == 0) continue;
        // The line carries the time and thread of the run's last poll, even when several threads
        // polled.
        log_.write_line(time_text(run.last_ns / 1000) + " t" + std::to_string(run.thread) +
                        " PELAX_GetReceiveCount(1,0," + std::to_string(channel) + ") = 0 count=0 (x" +
                        std::to_string(run.count) + ")");
        run = PollRun{};
    }
}

}  // namespace virtual_device
