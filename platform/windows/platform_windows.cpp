#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>
#include <timeapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace platform {

// Windows gives a process without a console handle nothing to mix up: a
// file opened later never becomes a standard handle.
void open_missing_standard_streams() {}

namespace {

std::string utf8_of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string environment_value(const char* name) {
    const std::string given(name);
    const wchar_t* value = _wgetenv(std::wstring(given.begin(), given.end()).c_str());
    return value != nullptr ? utf8_of(value) : "";
}

void raise_process_priority() { (void)SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS); }

void detail::start_detached(ThreadEntry entry) {
    // Default stack size, no argument, running at once; the handle is not kept.
    HANDLE thread = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(entry), nullptr, 0, nullptr);
    if (thread == nullptr) {
        std::fprintf(stderr, "cannot start a thread: system error %lu\n", static_cast<unsigned long>(GetLastError()));
        console_restore();
        std::exit(EXIT_FAILURE);
    }
    CloseHandle(thread);
}

// Sleep() rounds up to the system timer tick, 15.6 ms by default: a 10 ms
// sleep would last 15.6 ms. A 1 ms timer resolution keeps it near 10 ms.
namespace {
constexpr UINT kTimerResolutionMs = 1;
bool precise = false;
}  // namespace

void begin_precise_sleeps() {
    if (!precise) precise = timeBeginPeriod(kTimerResolutionMs) == TIMERR_NOERROR;
}

void end_precise_sleeps() {
    if (precise) timeEndPeriod(kTimerResolutionMs);
    precise = false;
}

void sleep_ms(unsigned ms) { Sleep(ms); }

}  // namespace platform
