#include "platform/platform.h"

#include <windows.h>

namespace platform {

void raise_process_priority() { (void)SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS); }

namespace {
DWORD WINAPI run_routine(LPVOID routine) {
    reinterpret_cast<void (*)()>(routine)();
    return 0;
}
}  // namespace

void start_detached_thread(void (*routine)()) {
    HANDLE thread = CreateThread(nullptr, 0, run_routine, reinterpret_cast<LPVOID>(routine), 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}

void sleep_ms(unsigned ms) { Sleep(ms); }

}  // namespace platform
