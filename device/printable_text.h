// Text from outside (a variable's value, a device's record) as it may be
// shown on a terminal: printable ASCII as it is, every other byte as \xNN, so
// that no value can move the cursor, clear the screen or change the
// terminal's settings. Shared by the program and the project's libraries.
#ifndef DEVICE_PRINTABLE_TEXT_H
#define DEVICE_PRINTABLE_TEXT_H

#include <string>
#include <string_view>

namespace pelax {

inline std::string printable_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        }
    }
    return shown;
}

}  // namespace pelax

#endif
