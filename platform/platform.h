// Process and thread services the traffic test needs, behind names of its own.
// Windows: SetPriorityClass, CreateThread, Sleep. POSIX: setpriority,
// std::thread (detached), clock_nanosleep on the monotonic clock.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, in UTF-8: on Windows decoded from
// the command line as Windows gives it (GetCommandLineW), never through the
// ANSI code page, which cannot hold most names.
std::vector<std::string> program_arguments(int argc, char** argv);

// An environment variable's value in UTF-8; empty when it is not set.
std::string environment_value(const char* name);

// Opens /dev/null on any of standard input, output and error that is closed,
// so that no file the process opens later takes the place of one of them.
// Call first, before any library call or file open.
void open_missing_standard_streams();

// Raises the scheduling priority of the whole process. A refusal (no
// permission) is ignored: the program runs on at normal priority.
void raise_process_priority();

namespace detail {
// A thread's entry as the operating system calls it; the argument is unused.
using ThreadEntry = unsigned long (*)(void*);
void start_detached(ThreadEntry entry);
template <void (*Routine)()>
unsigned long thread_entry(void*) {
    Routine();
    return 0;
}
}  // namespace detail

// Starts Routine on a new thread with the default stack size and no
// argument, running at once. The thread is never joined. When the system
// cannot start it, a message goes to standard error, the console is
// restored and the process exits with status 1.
template <void (*Routine)()>
void start_detached_thread() {
    detail::start_detached(&detail::thread_entry<Routine>);
}

// Makes sleep_ms() as precise as the system allows: on Windows a 1 ms timer
// resolution (the default tick is 15.6 ms), on Linux the smallest timer
// slack for the calling thread and the threads it starts afterwards (the
// default lets a sleep run 50 us late). end_precise_sleeps() undoes it.
void begin_precise_sleeps();
void end_precise_sleeps();

// Suspends the calling thread for at least ms milliseconds.
void sleep_ms(unsigned ms);

}  // namespace platform

#endif
