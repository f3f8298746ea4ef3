/*
 * Checks where a report may go, clears the way for it and later puts it there in one step.
 * prepare() resolves links, sets target_ and removes the old report; commit() needs that target_,
 * writes a temporary file in the same folder and renames it over the target. Both return an empty
 * string on success or a message for the user. same_file() resolves two paths in a similar way and
 * compares what they lead to.
 */
#include "platform/report_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/files.h"

#ifdef _WIN32
#include <process.h>
#define process_id _getpid
#else
#include <unistd.h>
#define process_id getpid
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinksFollowed = 40;

// The file that path names once its symbolic links are followed (a link
// that points nowhere names the file it would create), or none for a loop.
std::optional<fs::path> followed(fs::path path) {
    // A chain of 39 links still resolves, as the fortieth pass finds the file; a chain of 40 uses
    // up the passes and counts as a loop.
    for (int links = 0; links < kMostLinksFollowed; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return path;
        // A relative target counts from the link's own folder: /a/link pointing to b/r.xml gives
        // /a/b/r.xml.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

// Where a report named path ends up: the file, if there is one, and the
// folder and name it is written under.
struct Place {
    std::optional<FileIdentity> file;
    std::optional<FileIdentity> folder;
    fs::path spelling;
};

Place place_of(const std::string& path) {
    const fs::path given = path_from_utf8(path);
    const fs::path spelling = full_spelling(followed(given).value_or(given));
    return {identity_of(spelling), identity_of(spelling.parent_path()), spelling};
}

bool is_standard_output_or_error(const fs::path& path) {
    const std::optional<FileIdentity> file = identity_of(path);
    // The test of file comes first because two empty optionals compare equal: a missing file would
    // match a closed stream.
    return file && (file == identity_of_standard_stream(1) || file == identity_of_standard_stream(2));
}

}  // namespace

ReportFile::~ReportFile() {
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

// For /out/run.xml, kind .tmp-, process 812 and serial 0 this gives /out/.run.xml.tmp-812-0. The
// process number and the shared counter keep names apart between running programs and between
// objects; staying in the target's folder lets the later rename work without crossing file
// systems.
fs::path ReportFile::temporary_name(const char* kind) const {
    static std::atomic<int> serial{0};
    fs::path name = ".";
    name += target_.filename();
    name += path_from_utf8(std::string(kind) + std::to_string(process_id()) + "-" + std::to_string(serial++));
    return target_.parent_path() / name;
}

std::string ReportFile::prepare(const std::string& path, const std::string& shown) {
    shown_ = shown;
    const fs::path given = path_from_utf8(path);
    if (is_device_name(given)) return shown + " is a device, not a file";
    std::error_code error;
    const fs::file_status given_status = fs::status(given, error);
    if (fs::exists(given_status) && !fs::is_regular_file(given_status)) return shown + " is not a regular file";
    // Before any link is followed: /dev/stdout names what it points to.
    if (is_standard_output_or_error(given)) return shown + " is where this program's output goes";
    const std::optional<fs::path> file = followed(given);
    if (!file) return shown + " is a loop of symbolic links";
    const fs::path target = full_spelling(*file);
    // A path that ends in a slash has no file name to write under.
    if (target.filename().empty()) return shown + " is not a regular file";
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) return shown + " is not a regular file";
    target_ = target;
    {
        // The folder takes a file now; the temporary one comes only at the end.
        const fs::path probe = temporary_name(".tmp-");
        std::ofstream written(probe, std::ios::binary | std::ios::trunc);
        const int why = errno;
        if (!written) {
            target_.clear();
            return "cannot write in the folder of " + shown + ": " + std::strerror(why);
        }
        written.close();
        fs::remove(probe, error);
    }
    // The old report is given up only now, with the folder known to be writable; a refusal above
    // leaves it in place.
    if (fs::exists(status)) {
        const std::string why = remove_file(target_, temporary_name(".old-"));
        if (!why.empty()) {
            target_.clear();
            return "cannot remove the previous " + shown + ": " + why;
        }
    }
    return {};
}

std::string ReportFile::commit(const std::string& text) {
    if (target_.empty()) return "cannot write " + shown_ + ": it was not prepared";
    temporary_ = temporary_name(".tmp-");
    std::ofstream file(temporary_, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    const int why = errno;
    std::string problem;
    if (!file) {
        problem = std::strerror(why != 0 ? why : EIO);
    } else {
        problem = replace_file(temporary_, target_);
    }
    if (problem.empty()) {
        // Emptied so that the destructor has nothing to remove.
        temporary_.clear();
        return {};
    }
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
    return "cannot write " + shown_ + ": " + problem;
}

bool same_file(const std::string& a, const std::string& b) {
    const Place first = place_of(a);
    const Place second = place_of(b);
    // Identity decides when both files exist, so hard links match whatever their names.
    if (first.file && second.file) return first.file == second.file;
    // For reports not yet there, out/r.xml and out/../out/r.xml match: one folder identity, one
    // name.
    if (first.folder && second.folder) {
        return first.folder == second.folder && same_name(first.spelling.filename(), second.spelling.filename());
    }
    return same_name(first.spelling, second.spelling);
}

}  // namespace platform
