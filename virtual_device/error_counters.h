// Fault confinement of one CAN node (ISO 11898-1, CAN 2.0 part B chapter 8):
// the transmit and receive error counters and the state they put the node in.
// Rule numbers in the comments are the chapter's.
#ifndef VIRTUAL_DEVICE_ERROR_COUNTERS_H
#define VIRTUAL_DEVICE_ERROR_COUNTERS_H

#include <cstdint>

#include "device/device_library.h"

namespace virtual_device {

using pelax::ErrorState;

constexpr int kWarningLevel = 96;
constexpr int kPassiveLevel = 128;
constexpr int kBusOffLevel = 256;
constexpr int kRecoverySequences = 128;  // of 11 consecutive recessive bits
constexpr int kRecoveryRunBits = 11;

class ErrorCounters {
public:
    int tec() const { return tec_; }
    int rec() const { return rec_; }
    ErrorState state() const;
    bool passive() const { return tec_ >= kPassiveLevel || rec_ >= kPassiveLevel; }
    bool bus_off() const { return tec_ >= kBusOffLevel; }

    // Rule 7: a frame sent and acknowledged, without error to the end of EOF.
    void transmit_ok();
    // Rule 3: the transmitter got no acknowledgement. Exception 3a: an
    // error-passive transmitter that sees no dominant bit in its passive
    // error flag leaves its counter unchanged.
    void transmit_ack_error(bool dominant_seen_in_passive_flag = false);
    // Rule 3: any other error that makes the transmitter send an error flag
    // (a bit error, a stuff error after arbitration).
    void transmit_error();
    // Rule 8: a frame received without error.
    void receive_ok();
    // Rule 1: a receiver detected an error.
    void receive_error();
    // Rule 2: a receiver saw a dominant bit right after its own error flag.
    void receive_error_dominant_after_flag();

    // A bus-off node counts sequences of 11 recessive bits; after 128 it is
    // error-active again with both counters 0. run_bits is one uninterrupted
    // stretch of recessive bits. Returns true when the node recovered.
    bool recessive_run(uint64_t run_bits);
    int recovery_sequences() const { return recovery_sequences_; }

private:
    void enter_bus_off_if_due();

    int tec_ = 0;
    int rec_ = 0;
    int recovery_sequences_ = 0;
};

}  // namespace virtual_device

#endif
