// A report file that is either this run's, whole, or absent: the one way
// the tools write their reports.
//
// prepare() checks the path before the first rate: a directory, a FIFO or
// a device (on Windows also NUL, CON, nul.xml and the like) is refused (a
// FIFO would hold the check until somebody reads it), and so is the file
// that the program's own standard output or error writes to; a folder that
// cannot be written shows now, not after hours; the previous report is
// removed, so a run that cannot finish leaves none behind. A symbolic link
// is followed: the file it points to is the report, the link stays.
// commit() writes the text to a temporary file beside the report and renames
// it into place; nothing temporary exists before commit() or after it.
//
// Paths are UTF-8; on Windows every step uses the wide path they make.
#ifndef PLATFORM_REPORT_FILE_H
#define PLATFORM_REPORT_FILE_H

#include <filesystem>
#include <string>

namespace platform {

class ReportFile {
public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile();  // a temporary file not committed is removed

    // An empty string, or why the report cannot be written there; messages
    // name the file as `shown` (the caller's quoting of the path).
    std::string prepare(const std::string& path, const std::string& shown);
    // An empty string, or why the report could not be written.
    std::string commit(const std::string& text);

    bool prepared() const { return !target_.empty(); }

private:
    std::filesystem::path temporary_name(const char* kind) const;

    std::filesystem::path target_;
    std::string shown_;
    std::filesystem::path temporary_;
};

// True when both would write the same file: the same file where it exists
// (also through links, "..", another spelling or a hard link), else the same
// folder and the same name as the file system compares names (on Windows
// case and trailing dots and spaces ignored).
bool same_file(const std::string& a, const std::string& b);

}  // namespace platform

#endif
