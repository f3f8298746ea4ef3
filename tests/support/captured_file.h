// A temporary FILE* whose contents a test can read back as a string.
#ifndef TESTS_SUPPORT_CAPTURED_FILE_H
#define TESTS_SUPPORT_CAPTURED_FILE_H

#include <cstdio>
#include <stdexcept>
#include <string>

class CapturedFile {
public:
    CapturedFile() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
    }
    ~CapturedFile() { std::fclose(file_); }
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;

    std::FILE* get() { return file_; }

    // Everything written so far; the next call returns only what follows.
    std::string take() {
        std::fflush(file_);
        const long end = std::ftell(file_);
        std::string text(static_cast<size_t>(end - read_), '\0');
        std::fseek(file_, read_, SEEK_SET);
        const size_t n = std::fread(text.data(), 1, text.size(), file_);
        text.resize(n);
        read_ = end;
        std::fseek(file_, end, SEEK_SET);
        return text;
    }

private:
    std::FILE* file_;
    long read_ = 0;
};

#endif
