#include "platform/console.h"

#include <windows.h>
#include <conio.h>

#include <iostream>

namespace platform {

namespace {

// What Windows gives a program that Ctrl-C or Ctrl-Break ended.
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Ctrl-C and Ctrl-Break end the program as Windows ends one on them, after
// the console is put back; the other events keep their default. (Nothing is
// flushed here: the console's writer may hold standard output, and each of
// its pieces is flushed as it is written.)
BOOL WINAPI end_on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    console_restore();
    ExitProcess(kControlCExit);
}

}  // namespace

void console_open() { (void)SetConsoleCtrlHandler(end_on_interrupt, TRUE); }

std::istream& console_lines() { return std::cin; }

void console_begin_keys() {}

bool console_key_waiting() { return _kbhit() != 0; }

int console_read_key() { return _getch(); }

void console_restore() {}

}  // namespace platform
