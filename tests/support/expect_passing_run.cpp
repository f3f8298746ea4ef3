// Runs a traffic_check command and judges it as a test that expects PASS:
//   expect_passing_run 'PATTERN' [PATTERN ...] -- COMMAND [ARG ...]
// Its output is passed through. Status 0 when the command's status is what
// its rate lines call for (0, or 1 when some failed on the host's pace
// alone) and each PATTERN (ECMAScript) matches the whole text before the
// verdict of a rate line that passed but for the host, e.g.
// "1000 kbit/s: [0-9]+ and [0-9]+ frames sent"; 1 otherwise, saying why.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/pace_verdict.h"

int main(int argc, char** argv) {
    std::vector<std::string> texts;  // the patterns
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) texts.push_back(argv[at]);
    if (at + 1 >= argc) {
        std::fprintf(stderr, "usage: expect_passing_run TEXT... -- COMMAND [ARG...]\n");
        return 2;
    }
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execvp(argv[at + 1], argv + at + 1);
        std::perror(argv[at + 1]);
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, size_t(n));
        std::fwrite(buffer, 1, size_t(n), stdout);
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    bool held = true;
    const int expected = status_passing_but_for_the_host(output);
    if (expected < 0 || exit_status != expected) {
        std::printf("expect_passing_run: status %d, and the rate lines call for %s\n", exit_status,
            expected < 0 ? "a real failure (or there is no rate line)" : std::to_string(expected).c_str());
        held = false;
    }
    for (const std::string& text : texts) {
        if (passed_but_for_the_host(output, std::regex(text))) continue;
        std::printf("expect_passing_run: no rate line that passed but for the host with \"%s\"\n", text.c_str());
        held = false;
    }
    if (held) std::printf("expect_passing_run: passed but for the host's pace\n");
    return held ? 0 : 1;
}
