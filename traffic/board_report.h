// The board report printed after the device is opened.
#ifndef TRAFFIC_BOARD_REPORT_H
#define TRAFFIC_BOARD_REPORT_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "device/device_library.h"

namespace traffic {

// A fixed-width text field as printable text: it ends at the first NUL or at
// the end of the field, and each byte outside printable ASCII is shown as \xNN.
std::string printable_text(const char* field, std::size_t width);

// The eight lines of the board report.
void print_board_report(const BoardInfo& info, std::FILE* out);

}  // namespace traffic

#endif
