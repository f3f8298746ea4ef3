/*
 * Prints a device's board information as labelled lines, numbers in hexadecimal. The two text
 * fields go through the local printable_text(), which finds where a field ends and leaves the
 * conversion to its pelax namesake.
 */
#include "traffic/board_report.h"

#include <string_view>

#include "device/printable_text.h"

namespace traffic {

std::string printable_text(const char* field, std::size_t width) {
    // The width bounds the scan because a full field has no NUL: "AB\0C" with width 4 gives length
    // 2, "ABCD" gives 4.
    std::size_t length = 0;
    while (length < width && field[length] != '\0') ++length;
    return pelax::printable_text(std::string_view(field, length));
}

void print_board_report(const BoardInfo& info, std::FILE* out) {
    std::fprintf(out, "hw_Version:0x%x\n", static_cast<unsigned>(info.hw_Version));
    std::fprintf(out, "fw_Version:0x%x\n", static_cast<unsigned>(info.fw_Version));
    std::fprintf(out, "can_Num:0x%x\n", static_cast<unsigned>(info.can_Num));
    std::fprintf(out, "str_Serial_Num:%s\n", printable_text(info.str_Serial_Num, sizeof info.str_Serial_Num).c_str());
    std::fprintf(out, "str_hw_Type:%s\n", printable_text(info.str_hw_Type, sizeof info.str_hw_Type).c_str());
    std::fprintf(out, "dr_Version:0x%x\n", static_cast<unsigned>(info.dr_Version));
    std::fprintf(out, "in_Version:0x%x\n", static_cast<unsigned>(info.in_Version));
    std::fprintf(out, "irq_Num:0x%x\n", static_cast<unsigned>(info.irq_Num));
}

}  // namespace traffic
