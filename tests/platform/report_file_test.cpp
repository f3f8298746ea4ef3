// The report files on the file system: which names are one file, links
// written through and never replaced, the program's own output refused, and
// Windows' device names.
#include "platform/report_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device_names.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder as its working directory, so the tests can use short relative
// names. The process id in the folder's name keeps runs at the same time apart.
class ReportFolder : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("report_file_" + std::to_string(getpid()));
        // Clears what an interrupted run with the same process id may have left; the tests count
        // directory entries, so a stray file would fail them.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "sub");
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process is not left in a directory that no
        // longer exists.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    fs::path folder_;
    fs::path previous_;
};

struct Spelling {
    const char* a;
    const char* b;
    bool same;
};

// Each pair with a.json absent and then present: the answer must not depend
// on whether the report exists yet.
TEST_F(ReportFolder, TwoNamesAreOneFileWhenTheyResolveToOne) {
    // Made while a.json is missing, so in the first pass the link dangles and same_file() has to
    // resolve it to a target that does not exist yet.
    fs::create_symlink("a.json", "link.json");
    fs::create_symlink("sub", "sublink");
    // Kept in a named string because the table below holds only a pointer into it.
    const std::string absolute = (folder_ / "a.json").string();
    const Spelling spellings[] = {
        {"a.json", "a.json", true}, {"a.json", "./a.json", true}, {"a.json", absolute.c_str(), true},
        {"a.json", "sub/../a.json", true}, {"a.json", "link.json", true}, {"sub/x.json", "sublink/x.json", true},
        {"a.json", "b.json", false}, {"a.json", "sub/a.json", false},
        {"a.json", "A.JSON", false},  // Linux names are bytes
    };
    // The absent case has to come first: the files made in the second pass stay.
    for (const bool exists : {false, true}) {
        if (exists) {
            std::ofstream("a.json") << "{}";
            std::ofstream("sub/x.json") << "{}";
        }
        for (const Spelling& s : spellings) {
            EXPECT_EQ(platform::same_file(s.a, s.b), s.same) << s.a << " and " << s.b << (exists ? " (existing)" : "");
        }
    }
    // Neither name leads to the other here, so comparing resolved paths would not find them equal;
    // the files themselves must be compared. It needs a.json, which the loop has created by now.
    fs::create_hard_link("a.json", "hard.json");
    EXPECT_TRUE(platform::same_file("a.json", "hard.json"));
}

TEST_F(ReportFolder, ALinkIsWrittenThroughAndStaysALink) {
    std::ofstream("sub/r1.json") << "previous";
    fs::create_symlink("sub/r1.json", "latest.json");
    fs::create_symlink("sub/new.json", "dangling.json");
    // One link has an existing target and the other has none yet; the commit must write to the
    // target in both cases.
    for (const char* path : {"latest.json", "dangling.json"}) {
        platform::ReportFile report;
        ASSERT_EQ(report.prepare(path, path), "");
        ASSERT_EQ(report.commit(std::string("this run's ") + path), "");
        EXPECT_TRUE(fs::is_symlink(path)) << path << " was replaced";
    }
    EXPECT_EQ(read_file("sub/r1.json"), "this run's latest.json");
    EXPECT_EQ(read_file("sub/new.json"), "this run's dangling.json");
    // The two entries are r1.json and new.json.
    EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 2) << "a temporary file is left";
}

TEST_F(ReportFolder, NothingTemporaryExistsBeforeTheCommit) {
    std::ofstream("r.json") << "previous";
    // prepare() already removes the previous report, so a run that dies before its commit leaves
    // no old report to be taken for its own. This test never commits.
    platform::ReportFile report;
    ASSERT_EQ(report.prepare("r.json", "r.json"), "");
    EXPECT_FALSE(fs::exists("r.json")) << "the previous report is still there";
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // sub only
}

// The file standard output goes to, under any name, is no report: writing
// beside it and renaming would take the output's file away.
TEST_F(ReportFolder, TheProgramsOwnOutputIsRefusedAndLeftAlone) {
    // Resolves to whatever descriptor 1 is open on at the time, so after the freopen below it
    // leads to out.txt.
    fs::create_symlink("/proc/self/fd/1", "my_stdout");
    std::ofstream("out.txt") << "output so far";
    fs::create_symlink("out.txt", "out_link");
    // A second descriptor for the real standard output, needed to bring it back after freopen has
    // redirected the stream.
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    // Append mode keeps the text already in out.txt, which the last check compares.
    ASSERT_NE(freopen("out.txt", "a", stdout), nullptr);
    std::string refused[3];
    const char* paths[3] = {"my_stdout", "out_link", "out.txt"};
    // The answers are only collected here and checked once standard output is back, because a
    // failure message printed now would land in out.txt and change it.
    for (int i = 0; i < 3; ++i) {
        platform::ReportFile report;
        refused[i] = report.prepare(paths[i], paths[i]);
    }
    // Flushed before descriptor 1 is switched back, so buffered text cannot turn up on the
    // restored output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    for (int i = 0; i < 3; ++i) EXPECT_NE(refused[i].find("this program's output"), std::string::npos) << paths[i];
    // A refusal must come before anything is removed, since prepare() deletes an ordinary previous
    // report.
    EXPECT_TRUE(fs::is_symlink("my_stdout"));
    EXPECT_TRUE(fs::is_symlink("out_link"));
    EXPECT_EQ(read_file("out.txt"), "output so far");
}

TEST(WindowsDeviceNames, AreDevicesWithAnyExtensionOrCase) {
    // The part before the first dot decides, without regard to case or to spaces at its end: "CON
    // .txt" counts as CON. The last name ends in a superscript one in UTF-8, which Windows accepts
    // as a port digit.
    for (const char* name : {"NUL", "nul", "nul.xml", "Con", "CON .txt", "aux.json.", "PRN", "COM1", "com9.log", "LPT3",
             "CONIN$", "conout$", "COM\xc2\xb9"}) {
        EXPECT_TRUE(platform::is_windows_device_name(name)) << name;
    }
    // Near misses: a longer word, a port without a digit or with two, and "a.nul", where the
    // device name is only the extension.
    for (const char* name :
        {"null", "nul_report.xml", "console.json", "COM", "COM10", "LPTX", "a.nul", "report.json"}) {
        EXPECT_FALSE(platform::is_windows_device_name(name)) << name;
    }
    // Dots and spaces are stripped in any mix, not one kind once: the dot, the space and the dot
    // after "e.json" all go, while the inner dot stays.
    EXPECT_EQ(platform::without_trailing_dots_and_spaces("e.json. ."), "e.json");
}

}  // namespace
