// A report file that is either this run's, whole, or absent: the one way
// the tools write their reports.
//
// prepare() checks the path before the first rate: a directory, a FIFO or
// a device is refused (a FIFO would hold the check until somebody reads it),
// a folder that cannot be written shows now, not after hours; the previous
// report is removed, so a run that cannot finish leaves none behind.
// commit() writes the text to a temporary file beside the report and renames
// it into place.
#ifndef PLATFORM_REPORT_FILE_H
#define PLATFORM_REPORT_FILE_H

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

    bool prepared() const { return !temporary_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string shown_;
    std::string temporary_;
};

// True when both name the same file (also through links and "..").
bool same_file(const std::string& a, const std::string& b);

}  // namespace platform

#endif
