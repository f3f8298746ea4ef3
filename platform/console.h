// The operator's console: standard input read as lines for the bit-rate
// prompts, then as single key presses during the traffic test.
//
// Both views share one buffer, so what the operator typed ahead of a key
// press is never lost between them. When standard input is a terminal, key
// mode turns off echo and line buffering, and the terminal's settings are put
// back on every way out: normal end and every signal whose default ends the
// process (restore, then the signal is raised again so the shell sees it).
// Ctrl-Z restores them before the process stops; when it is continued in the
// foreground, key mode goes back on. No terminal change made from a handler
// can stop a background job (SIGTTOU is blocked around it).
//
// A terminal's end of input (Ctrl-D at a prompt) ends that prompt's read but
// not the keyboard; an input opened non-blocking is waited on, not taken for
// its end. When standard input is a pipe or a file, keys are the bytes that
// follow the prompt entries, in order; at its end no key is ever waiting.
//
// All functions are for one thread at a time: the main thread during the
// prompts, the console thread during the test.
#ifndef PLATFORM_CONSOLE_H
#define PLATFORM_CONSOLE_H

#include <istream>

namespace platform {

// Prepares the console; call once before any other function here.
void console_open();

// Standard input as a stream of lines, for the prompts.
std::istream& console_lines();

// From here on, keys are read one at a time without echo.
void console_begin_keys();

// True when a key press is waiting (never blocks).
bool console_key_waiting();

// Reads one key code; waits only if none is waiting.
int console_read_key();

// Puts the terminal back as console_open found it. Safe to call more than once.
void console_restore();

}  // namespace platform

#endif
