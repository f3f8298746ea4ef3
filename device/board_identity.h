// Which device ran: the hardware type, the serial number and the channels'
// names, as the board information gives them (device_library.h).
#ifndef DEVICE_BOARD_IDENTITY_H
#define DEVICE_BOARD_IDENTITY_H

#include <cstring>
#include <string>
#include <string_view>

#include "device/device_library.h"
#include "device/printable_text.h"

namespace pelax {

struct BoardIdentity {
    std::string hardware_type;  // shown as printable text
    std::string serial;
    std::string channel[2] = {"can0", "can1"};
};

// A NUL-padded text field, up to its first NUL.
inline std::string field_text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

inline BoardIdentity identity_of(const BoardInfo& board) {
    BoardIdentity identity;
    const std::string type = field_text(board.str_hw_Type, sizeof board.str_hw_Type);
    identity.serial = printable_text(field_text(board.str_Serial_Num, sizeof board.str_Serial_Num));
    identity.hardware_type = printable_text(type);
    const size_t colon = type.find(": ");
    if (colon == std::string::npos) return identity;
    const std::string_view names = std::string_view(type).substr(colon + 2);
    const size_t comma = names.find(", ");
    if (comma == std::string_view::npos) return identity;
    const std::string_view parts[2] = {names.substr(0, comma), names.substr(comma + 2)};
    std::string channel[2];
    for (int ch = 0; ch < 2; ++ch) {
        channel[ch] = std::string(parts[ch].substr(0, parts[ch].find(" (")));
        if (channel[ch].empty() || channel[ch].find_first_of(" ,") != std::string::npos) return identity;
    }
    identity.hardware_type = printable_text(type.substr(0, colon));
    for (int ch = 0; ch < 2; ++ch) identity.channel[ch] = printable_text(channel[ch]);
    return identity;
}

}  // namespace pelax

#endif
