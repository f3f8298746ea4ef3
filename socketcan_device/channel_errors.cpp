/*
 * Keeps a channel's error picture from two sources and merges them on demand. Error frames update
 * a remembered state, last error and counters; netlink readings touch that memory only when the
 * controller returns to error-active. read() then takes the state and each counter from the
 * reading it is given, falling back to the remembered value field by field, and adds the running
 * counts, narrowed to the record's field widths.
 */
#include "socketcan_device/channel_errors.h"

#include <linux/can/error.h>
#include <linux/can/netlink.h>

#include <cstring>

#include "device/record_fields.h"

namespace socketcan_device {
namespace {

// ErrorInfo values, as bytes.
constexpr uint8_t byte(pelax::ErrorState s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(pelax::LastError e) { return static_cast<uint8_t>(e); }
constexpr uint8_t kActive = byte(pelax::ErrorState::active), kWarning = byte(pelax::ErrorState::warning),
                  kPassive = byte(pelax::ErrorState::passive), kBusOff = byte(pelax::ErrorState::bus_off);
constexpr uint8_t kNoError = byte(pelax::LastError::none), kAckError = byte(pelax::LastError::ack),
                  kBitError = byte(pelax::LastError::bit), kStuffError = byte(pelax::LastError::stuff),
                  kFormError = byte(pelax::LastError::form), kCrcError = byte(pelax::LastError::crc);

// The protocol violation of a CAN_ERR_PROT frame, by where it happened first.
uint8_t protocol_error(const can_frame& frame) {
    const uint8_t type = frame.data[2];
    const uint8_t location = frame.data[3];
    // Location is tested before type: a violation in the ACK slot that also carries
    // CAN_ERR_PROT_BIT gives an ack error, not a bit error.
    if (location == CAN_ERR_PROT_LOC_ACK || location == CAN_ERR_PROT_LOC_ACK_DEL) return kAckError;
    if (location == CAN_ERR_PROT_LOC_CRC_SEQ || location == CAN_ERR_PROT_LOC_CRC_DEL) return kCrcError;
    if (type & (CAN_ERR_PROT_BIT | CAN_ERR_PROT_BIT0 | CAN_ERR_PROT_BIT1)) return kBitError;
    if (type & CAN_ERR_PROT_STUFF) return kStuffError;
    if (type & CAN_ERR_PROT_FORM) return kFormError;
    return kNoError;
}

}  // namespace

uint8_t error_state_of(uint32_t can_state) {
    switch (can_state) {
        case CAN_STATE_ERROR_ACTIVE: return kActive;
        case CAN_STATE_ERROR_WARNING: return kWarning;
        case CAN_STATE_ERROR_PASSIVE: return kPassive;
        // Also takes in any value not listed above.
        default: return kBusOff;  // bus-off, stopped, sleeping
    }
}

// One frame may carry several classes, so the tests are independent and a later one overrides an
// earlier one. The counters come last: a frame with CAN_ERR_RESTARTED and CAN_ERR_CNT zeroes both,
// then stores data[6] and data[7].
void ChannelErrors::on_error_frame(const can_frame& frame) {
    ++news_;
    const canid_t classes = frame.can_id & CAN_ERR_MASK;
    if (classes & CAN_ERR_CRTL) {
        const uint8_t status = frame.data[1];
        if (status & (CAN_ERR_CRTL_RX_OVERFLOW | CAN_ERR_CRTL_TX_OVERFLOW)) ++controller_overruns_;
        // The worse state wins: RX_WARNING together with TX_PASSIVE gives passive.
        if (status & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) {
            state_ = kPassive;
        } else if (status & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) {
            state_ = kWarning;
        } else if (status & CAN_ERR_CRTL_ACTIVE) {
            // Back to error-active: the counters the frames told are gone
            // (a CAN_ERR_CNT in this same frame sets the new ones below).
            state_ = kActive;
            tx_errors_ = rx_errors_ = 0;
        }
    }
    if (classes & CAN_ERR_PROT) {
        // A zero result keeps the last error already known.
        if (const uint8_t error = protocol_error(frame)) last_error_ = error;
    }
    if (classes & CAN_ERR_ACK) last_error_ = kAckError;
    if (classes & CAN_ERR_BUSOFF) {
        state_ = kBusOff;
        ++bus_off_count_;
    }
    if (classes & CAN_ERR_RESTARTED) {
        state_ = kActive;
        tx_errors_ = rx_errors_ = 0;
    }
    if (classes & CAN_ERR_CNT) {
        tx_errors_ = frame.data[6];
        rx_errors_ = frame.data[7];
    }
}

void ChannelErrors::on_kernel_reading(const KernelErrorReading& kernel) {
    if (!kernel.state) return;
    // Only a change counts. Passive then active clears the counters; active then active keeps what
    // error frames told in between, and a first reading clears nothing. The last error and the
    // running counts stay in either case.
    const bool back_to_active =
        last_kernel_state_ && *last_kernel_state_ != CAN_STATE_ERROR_ACTIVE && *kernel.state == CAN_STATE_ERROR_ACTIVE;
    if (back_to_active) {
        state_ = kActive;
        tx_errors_ = rx_errors_ = 0;
    }
    last_kernel_state_ = kernel.state;
}

ErrorInfo ChannelErrors::read(const KernelErrorReading& kernel) const {
    ErrorInfo info;
    std::memset(&info, 0, sizeof info);
    info.error_state = kernel.state ? error_state_of(*kernel.state) : state_;
    info.last_error = last_error_;
    // Added in 64 bits, since two 32-bit totals could wrap to a small number before being
    // narrowed.
    info.overrun_count = pelax::saturated<uint16_t>(uint64_t{controller_overruns_} + socket_drops_);
    info.send_error = kernel.tx_errors ? pelax::saturated<uint8_t>(*kernel.tx_errors) : tx_errors_;
    info.receive_error = kernel.rx_errors ? pelax::saturated<uint8_t>(*kernel.rx_errors) : rx_errors_;
    info.bus_off_count = pelax::saturated<uint16_t>(bus_off_count_);
    return info;
}

}  // namespace socketcan_device
