// The progress bar gives way to the rate's line on every console: erased by
// "\x1b[K" where the terminal acts on it, overwritten with spaces where it
// does not; and a write that fails is known to the caller.
#include "traffic_check/progress_display.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using traffic_check::ProgressDisplay;

std::string shown(bool erases_lines) {
    std::FILE* out = std::tmpfile();
    {
        ProgressDisplay display(out, true, erases_lines);
        display.start(500);
        display.update(0.5, 10, 11);
        display.stop();
        EXPECT_EQ(display.output_error(), 0);
    }
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ProgressDisplay, TheBarIsErasedOrOverwrittenWithSpaces) {
    EXPECT_TRUE(ends_with(shown(true), "\r\x1b[K"));
    const std::string padded = shown(false);
    EXPECT_EQ(padded.find('\x1b'), std::string::npos) << "a sequence the console would print";
    const std::string blank = "\r" + std::string(79, ' ') + "\r";
    EXPECT_TRUE(ends_with(padded, blank));
    // Wider than every bar, so nothing of one is left beside the rate's line.
    EXPECT_LE(traffic_check::progress_bar(1000, 1.0, 99999999, 99999999).size(), blank.size() - 2);
}

TEST(ProgressDisplay, AWriteThatFailsIsKept) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    ProgressDisplay display(full, true);
    display.start(125);
    display.stop();
    EXPECT_EQ(display.output_error(), ENOSPC);
    std::fclose(full);
}

}  // namespace
