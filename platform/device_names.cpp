#include "platform/device_names.h"

#include <array>
#include <cctype>
#include <string>

namespace platform {

std::string_view without_trailing_dots_and_spaces(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

bool is_windows_device_name(std::string_view name) {
    name = without_trailing_dots_and_spaces(name);
    // The device is the part before the first dot, spaces before it dropped too.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (const char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const std::string_view device : kNames) {
        if (upper == device) return true;
    }
    // COM0 to COM9 and LPT0 to LPT9, and the superscript digits ¹ ² ³ in UTF-8.
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view digit = std::string_view(upper).substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

}  // namespace platform
