// The bit-rate prompt that fills a channel's ChannelConfig before bring-up.
#ifndef TRAFFIC_CHANNEL_PROMPT_H
#define TRAFFIC_CHANNEL_PROMPT_H

#include <cstdint>
#include <cstdio>
#include <istream>

#include "device/device_library.h"

namespace traffic {

// One entry read the way scanf("%d") reads it: leading white space (blank
// lines included) is skipped, then an optional sign and decimal digits.
struct PromptEntry {
    enum Kind { number, not_a_number, end_of_input } kind;
    int32_t value;  // valid for number
};

// Reads the next entry. A token that is not wholly a number, or a number that
// does not fit 32 signed bits, is not_a_number and the rest of its line is
// discarded, so the same characters are never read twice. CR, LF and CR LF
// each end a line.
PromptEntry read_prompt_entry(std::istream& in);

// Shows the menu and reads entries until the operator enters 1, then returns
// the record. Each other number n sets baudrate to n * 1000 (unsigned 32-bit,
// wrapping) and the sample point to match; after each entry other than 1 the
// menu is shown again. The rest of the line holding the final 1 is consumed
// with it. At end of input the record is returned as it stands.
ChannelConfig ask_channel_config(const char* header, const char* prompt, std::istream& in, std::FILE* out);

extern const char kCan0Header[];
extern const char kCan0Prompt[];
extern const char kCan1Header[];
extern const char kCan1Prompt[];

}  // namespace traffic

#endif
