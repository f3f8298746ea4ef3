// What the report files need of the file system, as each system gives it:
// paths of the system's own kind (wide on Windows), the identity of a file
// or folder, names compared as the file system compares them, and the
// replacing and removing of a file.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The path that text in UTF-8 names (Windows gets it as UTF-16).
std::filesystem::path path_from_utf8(const std::string& text);
std::string utf8_of(const std::filesystem::path& path);

// The same file or folder has the same identity under every name.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names, links followed; none where nothing is.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
// The identity of the file that standard output (1) or error (2) writes to,
// where that is a file of the file system.
std::optional<FileIdentity> identity_of_standard_stream(int which);

// The absolute spelling the system makes of path: on Windows "." and ".."
// resolved and the trailing dots and spaces of the name dropped, as every
// call that opens it does.
std::filesystem::path full_spelling(const std::filesystem::path& path);
// True when the two names in one folder name the same entry (Windows
// ignores case, Linux compares bytes).
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b);
// True when the name is one of the system's device names (Windows: NUL,
// CON, COM1, ..., also with an extension), which no report can be.
bool is_device_name(const std::filesystem::path& name);

// Puts from in place of to, replacing it; an empty string or why not.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes the file so that its name is free at once, also when another
// program holds it open (on Windows it is renamed to aside first, which the
// file then keeps until the holder closes it); an empty string or why not.
std::string remove_file(const std::filesystem::path& path, const std::filesystem::path& aside);

}  // namespace platform

#endif
