/*
 * Wraps the POSIX file calls behind the report code. Two paths name the same file when stat gives
 * equal device and inode numbers; a failed stat gives no identity. The calls that change files
 * return an empty string on success, else the system's text for errno.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path path_from_utf8(const std::string& text) { return fs::path(text); }

std::string utf8_of(const fs::path& path) { return path.string(); }

namespace {

FileIdentity identity_from(const struct stat& status) {
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identity_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identity_from(status);
}

std::optional<FileIdentity> identity_of_standard_stream(int which) {
    struct stat status {};
    if (::fstat(which, &status) != 0) return std::nullopt;
    return identity_from(status);
}

fs::path full_spelling(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

bool same_name(const fs::path& a, const fs::path& b) { return a == b; }

bool is_device_name(const fs::path&) { return false; }

std::string replace_file(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    return {};
}

// A file that is already gone counts as removed. The second path goes unused, since unlink frees
// the name at once even while a program holds the file open.
std::string remove_file(const fs::path& path, const fs::path&) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
    return {};
}

}  // namespace platform
