#include "platform/console.h"

#include <conio.h>

#include <iostream>

namespace platform {

void console_open() {}

std::istream& console_lines() { return std::cin; }

void console_begin_keys() {}

bool console_key_waiting() { return _kbhit() != 0; }

int console_read_key() { return _getch(); }

void console_restore() {}

}  // namespace platform
