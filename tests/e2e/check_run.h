// traffic_check run to its end from an end-to-end test, its output kept.
#ifndef TESTS_E2E_CHECK_RUN_H
#define TESTS_E2E_CHECK_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/read_file.h"

struct CheckRun {
    int status = -1;
    std::string out;  // standard output and error
};

// A file name of this test process's own in the test's temporary folder.
inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "traffic_check_" + name + "_" + std::to_string(getpid());
}

// environment: assignments for the shell, e.g. "PELAX_ECHO_NODE=1 ".
inline CheckRun run_check_in(const std::string& environment, const std::string& arguments) {
    const std::string out = temp_path("out");
    const std::string command =
        environment + "'" + TRAFFIC_CHECK_PATH + "' " + arguments + " > '" + out + "' 2>&1 < /dev/null";
    CheckRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out);
    std::remove(out.c_str());
    return run;
}

inline bool have_python() { return std::system("command -v python3 > /dev/null 2>&1") == 0; }

#endif
