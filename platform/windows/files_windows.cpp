#include "platform/files.h"

#include <windows.h>

#include <system_error>
#include <vector>

#include "platform/device_names.h"

namespace platform {

namespace fs = std::filesystem;

fs::path path_from_utf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == 0) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identity_of(const fs::path& path) {
    // No access asked, every sharing allowed: a file that another program
    // holds open still shows who it is. Folders need backup semantics.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity =
        GetFileType(handle) == FILE_TYPE_DISK ? identity_of_handle(handle) : std::nullopt;
    CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> identity_of_standard_stream(int which) {
    const HANDLE handle = GetStdHandle(which == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    return identity_of_handle(handle);
}

fs::path full_spelling(const fs::path& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::vector<wchar_t> full(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    return fs::path(std::wstring(full.data(), length));
}

bool same_name(const fs::path& a, const fs::path& b) {
    // As NTFS compares names: case ignored by its own upper-casing table.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool is_device_name(const fs::path& name) {
    if (is_windows_device_name(utf8_of(name.filename()))) return true;
    // GetFullPathNameW gives a device's name as \\.\NUL.
    const std::wstring full = full_spelling(name).native();
    return full.rfind(L"\\\\.\\", 0) == 0;
}

std::string replace_file(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) return last_error_text();
    return {};
}

std::string remove_file(const fs::path& path, const fs::path& aside) {
    // A file that another program holds open with delete sharing is only
    // marked for deletion and keeps its name until that program closes it;
    // renamed first, it gives the name up at once.
    if (MoveFileExW(path.c_str(), aside.c_str(), 0) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        SetLastError(error);
        return last_error_text();
    }
    if (DeleteFileW(aside.c_str()) == 0) {
        const std::string why = last_error_text();
        (void)MoveFileExW(aside.c_str(), path.c_str(), 0);  // put back as found
        return why;
    }
    return {};
}

}  // namespace platform
