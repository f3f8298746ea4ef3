// The device names of Windows, which name a device in every folder and with
// every extension ("nul.xml", "Con .txt", "COM1"), and how the system reads
// the last part of a name (trailing dots and spaces dropped).
#ifndef PLATFORM_DEVICE_NAMES_H
#define PLATFORM_DEVICE_NAMES_H

#include <string_view>

namespace platform {

// name is the last part of a path, without folders.
bool is_windows_device_name(std::string_view name);

// name without the dots and spaces at its end ("e.json. " -> "e.json").
std::string_view without_trailing_dots_and_spaces(std::string_view name);

}  // namespace platform

#endif
