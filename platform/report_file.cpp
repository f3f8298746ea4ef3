#include "platform/report_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define process_id _getpid
#else
#include <unistd.h>
#define process_id getpid
#endif

namespace platform {

namespace fs = std::filesystem;

ReportFile::~ReportFile() {
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

std::string ReportFile::prepare(const std::string& path, const std::string& shown) {
    path_ = path;
    shown_ = shown;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) return shown + " is not a regular file";
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    static std::atomic<int> serial{0};
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(serial++);
    const fs::path temporary = folder / name;
    {
        std::ofstream probe(temporary, std::ios::binary | std::ios::trunc);
        if (!probe) return "cannot write in the folder of " + shown + ": " + std::strerror(errno);
    }
    temporary_ = temporary.string();
    if (fs::exists(status) && !fs::remove(target, error)) {
        return "cannot remove the previous " + shown + ": " + error.message();
    }
    return {};
}

std::string ReportFile::commit(const std::string& text) {
    if (temporary_.empty()) return "cannot write " + shown_ + ": it was not prepared";
    std::ofstream file(temporary_, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) return "cannot write " + shown_ + ": " + std::strerror(errno);
    std::error_code error;
    fs::rename(temporary_, path_, error);
    if (error) return "cannot write " + shown_ + ": " + error.message();
    temporary_.clear();
    return {};
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    const fs::path first = fs::weakly_canonical(a, error);
    if (error) return a == b;
    const fs::path second = fs::weakly_canonical(b, error);
    if (error) return a == b;
    return first == second;
}

}  // namespace platform
