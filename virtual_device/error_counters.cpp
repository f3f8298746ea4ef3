/*
 * Each method books one bus event on two counters, from which the node's state is derived on
 * demand. At a tec_ of 256 or more the counting methods return early. Only recessive_run then
 * changes the counters, setting both to 0.
 */
#include "virtual_device/error_counters.h"

namespace virtual_device {

namespace {
constexpr int kErrorStep = 8;
constexpr int kRecAfterPassiveReception = 127;  // rule 8 allows 119 to 127
}  // namespace

ErrorState ErrorCounters::state() const {
    // A tec_ of 256 also passes the passive and warning tests, so the severest state has to be
    // tested first.
    if (bus_off()) return ErrorState::bus_off;
    if (passive()) return ErrorState::passive;
    if (tec_ >= kWarningLevel || rec_ >= kWarningLevel) return ErrorState::warning;
    return ErrorState::active;
}

void ErrorCounters::transmit_ok() {
    if (bus_off()) return;
    if (tec_ > 0) --tec_;
}

void ErrorCounters::transmit_ack_error(bool dominant_seen_in_passive_flag) {
    if (bus_off()) return;
    if (passive() && !dominant_seen_in_passive_flag) return;  // exception 3a
    tec_ += kErrorStep;
    enter_bus_off_if_due();
}

void ErrorCounters::transmit_error() {
    if (bus_off()) return;
    tec_ += kErrorStep;
    enter_bus_off_if_due();
}

void ErrorCounters::receive_ok() {
    if (bus_off()) return;
    // From 128 up the counter drops straight to 127, e.g. 200 to 127, so one good frame ends
    // receive-side passivity.
    if (rec_ > kPassiveLevel - 1) {
        rec_ = kRecAfterPassiveReception;
    } else if (rec_ > 0) {
        --rec_;
    }
}

void ErrorCounters::receive_error() {
    if (bus_off()) return;
    ++rec_;
}

void ErrorCounters::receive_error_dominant_after_flag() {
    if (bus_off()) return;
    rec_ += kErrorStep;
}

bool ErrorCounters::recessive_run(uint64_t run_bits) {
    if (!bus_off()) return false;
    // Bits short of a full 11 don't count: a run of 25 adds 2 sequences.
    const uint64_t sequences = run_bits / kRecoveryRunBits;
    if (sequences + recovery_sequences_ < kRecoverySequences) {
        recovery_sequences_ += static_cast<int>(sequences);
        return false;
    }
    tec_ = 0;
    rec_ = 0;
    recovery_sequences_ = 0;
    return true;
}

void ErrorCounters::enter_bus_off_if_due() {
    if (bus_off()) recovery_sequences_ = 0;
}

}  // namespace virtual_device
