// A word of a setting's value as the library reads it: without the blanks
// around it.
#ifndef VIRTUAL_DEVICE_SETTING_WORDS_H
#define VIRTUAL_DEVICE_SETTING_WORDS_H

#include <string>

namespace virtual_device {

inline std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace virtual_device

#endif
