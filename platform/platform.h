// Process and thread services the traffic test needs, behind names of its own.
// Windows: SetPriorityClass, CreateThread, Sleep. POSIX: setpriority,
// std::thread (detached), clock_nanosleep on the monotonic clock.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

namespace platform {

// Raises the scheduling priority of the whole process. A refusal (no
// permission) is ignored: the program runs on at normal priority.
void raise_process_priority();

// Starts routine on a new thread with the default stack size, running at
// once. The thread is never joined.
void start_detached_thread(void (*routine)());

// Suspends the calling thread for at least ms milliseconds.
void sleep_ms(unsigned ms);

}  // namespace platform

#endif
