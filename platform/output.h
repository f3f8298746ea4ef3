// Standard output as the program writes it.
//
// Standard output may have been opened non-blocking by whoever started the
// program (the descriptor is shared with the shell, so the program leaves
// that flag alone). Then a full terminal or pipe is waited on until it takes
// more, as a blocking one would be, instead of losing what did not fit.
#ifndef PLATFORM_OUTPUT_H
#define PLATFORM_OUTPUT_H

#include <cstdio>
#include <string_view>

namespace platform {

// Writes all of text to standard output, waiting as long as it takes.
// Returns 0, or the error that stopped it (EPIPE, ENOSPC, ...).
int write_standard_output(std::string_view text);

// A stdio stream onto standard output that writes through
// write_standard_output(), buffered as stdout would be (by lines on a
// terminal). The same stream on every call.
std::FILE* standard_output();

// Makes the terminal on standard output act on the sequence that erases the
// rest of a line ("\x1b[K"): on Windows by turning on the console's virtual
// terminal processing, where it has it, until the process ends. False where
// it cannot: a line is then cleared with spaces.
bool terminal_erases_lines();

}  // namespace platform

#endif
