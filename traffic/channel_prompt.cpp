/*
 * Turns what the operator types into a channel's bit rate and sample point. ask_channel_config()
 * starts from a default record and loops over menu and entry, while read_prompt_entry() sorts each
 * entry into a number, a bad token or the end of input. Both share one stream, so each must leave
 * it at a known place: a bad entry takes its line with it, a good one leaves what follows the
 * digits unread.
 */
#include "traffic/channel_prompt.h"

#include <cctype>
#include <cstring>

#include "can/menu_rates.h"

namespace traffic {

const char kCan0Header[] = "\n\t=========can0 baudrate=====\n\t";
const char kCan0Prompt[] = "\n\t plase input can0 baudrate(kbps):";
const char kCan1Header[] = "\n\t=========CAN1 Baudrate=====\n\t";
const char kCan1Prompt[] = "\n\t plase input CAN1 Baudrate(kbps):";

namespace {

constexpr uint32_t kDefaultBitrate = 500000;
constexpr int32_t kConfirmEntry = 1;

bool is_space(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// CR, LF and CR LF each end a line. The LF of a CR LF pair is taken only if
// it is there already: a reader never waits for a byte that may not come.
void finish_line_end(std::istream& in, int end) {
    if (end == '\r' && in.rdbuf()->in_avail() > 0 && in.peek() == '\n') in.get();
}

void discard_line(std::istream& in) {
    for (int c = in.get(); c != EOF; c = in.get()) {
        if (c == '\n' || c == '\r') {
            finish_line_end(in, c);
            return;
        }
    }
}

void print_menu(const char* header, const char* prompt, std::FILE* out) {
    std::fputs("\n\t==========================\t", out);
    std::fputs(header, out);
    std::fputs(prompt, out);
    std::fputs("\n\t 10--20--50--100\n\t", out);
    std::fputs("\n\t 125--250--500--800--1000\n\t", out);
    std::fputs("\n\t 1: set is ok\n", out);
    std::fputs("\n\t==========================\n\t", out);
    // The text does not end in a newline, so it is flushed to be seen before the read waits for
    // the operator.
    std::fflush(out);
}

}  // namespace

PromptEntry read_prompt_entry(std::istream& in) {
    int c = in.get();
    while (is_space(c)) c = in.get();
    if (c == EOF) return {PromptEntry::end_of_input, 0};

    const bool negative = c == '-';
    if (c == '-' || c == '+') c = in.get();
    if (!is_digit(c)) {
        // Reached when a sign stands alone on its line. The line end is already read, so
        // discard_line() here would swallow the next line.
        if (c == '\n' || c == '\r') {
            finish_line_end(in, c);
        } else if (c != EOF) {
            discard_line(in);
        }
        return {PromptEntry::not_a_number, 0};
    }

    // The magnitude of INT32_MIN is one more than INT32_MAX.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    bool too_large = false;
    for (; is_digit(c); c = in.get()) {
        // Clamping to the limit after each digit keeps the next multiplication far inside 64 bits:
        // 9999999999 becomes 2147483647 at its tenth digit, and too_large remembers it.
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            too_large = true;
            magnitude = limit;
        }
    }
    // Puts back the character that ended the digits. Otherwise, after "1" and a newline, the
    // caller's discard_line() would eat the following line.
    if (c != EOF) in.unget();
    if (too_large || (c != EOF && !is_space(c))) {
        discard_line(in);
        return {PromptEntry::not_a_number, 0};
    }
    return {PromptEntry::number, static_cast<int32_t>(negative ? -magnitude : magnitude)};
}

ChannelConfig ask_channel_config(const char* header, const char* prompt, std::istream& in, std::FILE* out) {
    ChannelConfig config;
    std::memset(&config, 0, sizeof config);
    config.baudrate = kDefaultBitrate;
    config.sample_point = can::sample_point_for(kDefaultBitrate);

    for (;;) {
        print_menu(header, prompt, out);
        const PromptEntry entry = read_prompt_entry(in);
        if (entry.kind == PromptEntry::end_of_input) return config;
        if (entry.kind == PromptEntry::not_a_number) continue;
        if (entry.value == kConfirmEntry) {
            discard_line(in);
            return config;
        }
        // Any number is taken, whether on the menu or not: 250 gives 250000, and -1 wraps to
        // 4294966296.
        config.baudrate = static_cast<uint32_t>(entry.value) * 1000u;
        config.sample_point = can::sample_point_for(config.baudrate);
    }
}

}  // namespace traffic
