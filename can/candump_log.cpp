/*
 * Turns a frame with its time and channel into one line of text, and such a line back into its
 * parts. The writer appends to a fixed buffer at a running offset. The parser moves one cursor
 * through the line with read_decimal and read_hex, which advance it only on success, and gives up
 * at the first part that does not fit.
 */
#include "can/candump_log.h"

#include <cinttypes>
#include <cstdio>

namespace can {

std::string candump_line(uint64_t wall_time_us, int channel, const CanFrame& frame) {
    // The longest line takes 64 characters (14 digits of seconds, an 11-character channel, 8
    // identifier digits, 16 data digits and the punctuation), so n stays inside the buffer.
    char text[96];
    int n = std::snprintf(text, sizeof text, "(%010" PRIu64 ".%06" PRIu64 ") can%d ", wall_time_us / 1000000,
        wall_time_us % 1000000, channel);
    // The mask keeps the identifier to 3 or 8 digits, the width from which the parser tells the
    // two formats apart.
    n += frame.extended ? std::snprintf(text + n, sizeof text - n, "%08" PRIX32 "#", frame.id & kExtendedIdMask)
                        : std::snprintf(text + n, sizeof text - n, "%03" PRIX32 "#", frame.id & kStandardIdMask);
    if (frame.remote) {
        // As candump writes it: the length follows the R unless it is 0.
        if (frame.dlc > 0) {
            std::snprintf(text + n, sizeof text - n, "R%d", frame.dlc);
        } else {
            std::snprintf(text + n, sizeof text - n, "R");
        }
    } else {
        // data_length stops at 8 even for a larger DLC, which keeps i inside data.
        for (int i = 0; i < data_length(frame.dlc); ++i) {
            n += std::snprintf(text + n, sizeof text - n, "%02X", frame.data[i]);
        }
    }
    return text;
}

namespace {

// Channel numbers of up to 9 digits: every int from 0 the writer is given.
constexpr size_t kMaxChannelDigits = 9;

bool hex_digit(char c, unsigned& value) {
    if (c >= '0' && c <= '9')
        value = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F')
        value = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        value = unsigned(c - 'a' + 10);
    else
        return false;
    return true;
}

// Reads count hex digits at text[at], moving at past them.
bool read_hex(std::string_view text, size_t& at, size_t count, uint32_t& value) {
    // Checked before any digit is read, so the loop cannot run off the text. On failure the cursor
    // stays put, but value may already be changed.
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
    // The bracket is at 0 and ten digits fill 1 to 10, so the dot can come no earlier than 11.
    if (dot == std::string_view::npos || dot < 11) return std::nullopt;
    size_t at = 1;
    uint64_t seconds = 0, micros = 0;
    // The order matters, as each step starts where the last one left the cursor: with the dot at
    // 11 it goes from 1 to 11, 12 and then 18.
    if (!read_decimal(line, at, dot - 1, seconds) || line[at++] != '.' || !read_decimal(line, at, 6, micros)) {
        return std::nullopt;
    }
    entry.wall_time_us = seconds * 1000000 + micros;
    if (line.substr(at, 5) != ") can") return std::nullopt;
    at += 5;
    // The channel number as the writer writes it: decimal, no leading zero.
    const size_t space = line.find(' ', at);
    const size_t digits = space == std::string_view::npos ? 0 : space - at;
    // A missing space counts as zero digits and is refused here too. Nine digits at most keep the
    // number within an int for the cast below; "can0" passes, "can01" does not.
    if (digits == 0 || digits > kMaxChannelDigits || (digits > 1 && line[at] == '0')) return std::nullopt;
    uint64_t channel = 0;
    if (!read_decimal(line, at, digits, channel)) return std::nullopt;
    entry.channel = static_cast<int>(channel);
    ++at;  // ' '
    const size_t hash = line.find('#', at);
    if (hash == std::string_view::npos || (hash - at != 3 && hash - at != 8)) return std::nullopt;
    CanFrame& frame = entry.frame;
    frame.extended = hash - at == 8;
    if (!read_hex(line, at, hash - at, frame.id)) return std::nullopt;
    // Three hex digits reach FFF and eight reach FFFFFFFF, both beyond what an identifier can
    // hold.
    if (frame.id > id_mask(frame.extended)) return std::nullopt;
    ++at;  // '#'
    if (at < line.size() && line[at] == 'R') {
        frame.remote = true;
        ++at;
        if (at == line.size()) return entry;
        // Exactly one digit from 0 to 8 may follow the R, so "R0" reads the same as a bare "R".
        if (line.size() != at + 1 || line[at] < '0' || line[at] > '0' + kMaxDataLength) return std::nullopt;
        frame.dlc = static_cast<uint8_t>(line[at] - '0');
        return entry;
    }
    const size_t data_chars = line.size() - at;
    // Two digits make a byte, and the limit of 16 keeps the loop below inside data; no digits at
    // all give a frame of length 0.
    if (data_chars % 2 != 0 || data_chars > 2u * kMaxDataLength) return std::nullopt;
    frame.dlc = static_cast<uint8_t>(data_chars / 2);
    for (int i = 0; i < frame.dlc; ++i) {
        uint32_t byte = 0;
        if (!read_hex(line, at, 2, byte)) return std::nullopt;
        frame.data[i] = static_cast<uint8_t>(byte);
    }
    return entry;
}

}  // namespace can
