// The console's output as a test sees it: everything shown, in order, and
// an output that can be made to fall behind, so that status lines are skipped.
#ifndef TESTS_TRAFFIC_RECORDED_OUTPUT_H
#define TESTS_TRAFFIC_RECORDED_OUTPUT_H

#include <string>
#include <utility>

#include "traffic/console_output.h"

class RecordedOutput : public traffic::ConsoleOutput {
public:
    void offer(std::string_view text, traffic::StatusLine kind) override {
        if (behind_) {
            ++(kind == traffic::StatusLine::block ? skipped_.blocks : skipped_.send_error_lines);
            return;
        }
        shown_.append(text);
    }
    void put(std::string_view text) override { shown_.append(text); }

    void fall_behind(bool behind) { behind_ = behind; }
    const traffic::SkippedLines& skipped() const { return skipped_; }

    // Everything shown so far; the next call returns only what follows.
    std::string take() { return std::exchange(shown_, std::string()); }

private:
    bool behind_ = false;
    traffic::SkippedLines skipped_;
    std::string shown_;
};

#endif
