// A word of a setting's value as the library reads it: without the blanks
// around it; a list's items, separated by commas.
#ifndef VIRTUAL_DEVICE_SETTING_WORDS_H
#define VIRTUAL_DEVICE_SETTING_WORDS_H

#include <string>
#include <utility>
#include <vector>

namespace virtual_device {

inline std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The items of a comma-separated list, trimmed, empty ones left out.
inline std::vector<std::string> setting_items(const std::string& list) {
    std::vector<std::string> items;
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        std::string item = trim(list.substr(begin, end - begin));
        if (!item.empty()) items.push_back(std::move(item));
        begin = end + 1;
    }
    return items;
}

}  // namespace virtual_device

#endif
