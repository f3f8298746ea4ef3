#include "traffic/library_gate.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "device/device_library.h"
#include "traffic/device_address.h"

namespace traffic {

namespace {

// Sequentially consistent on both sides: either a pass sees `closing`, or the
// close sees that pass in `passes_under_way` and waits for it.
std::atomic<uint32_t> passes_under_way{0};
std::atomic<bool> closing{false};
std::atomic<bool> closed{false};

}  // namespace

bool library_pass_begin() {
    passes_under_way.fetch_add(1);
    if (closing.load()) {
        passes_under_way.fetch_sub(1);
        return false;
    }
    return true;
}

void library_pass_end() { passes_under_way.fetch_sub(1, std::memory_order_release); }

void library_close() {
    if (closing.exchange(true)) return;
    while (passes_under_way.load() != 0) std::this_thread::yield();
    (void)PELAX_CloseCAN(kKind, kDevice, 0);
    (void)PELAX_CloseCAN(kKind, kDevice, 1);
    (void)PELAX_CloseDevice(kKind, kDevice);
    (void)PELAX_LibraryDeinit(kKind);
    closed.store(true);
}

bool library_closed() { return closed.load(); }

void library_gate_reset_for_test() {
    closing.store(false);
    closed.store(false);
}

}  // namespace traffic
