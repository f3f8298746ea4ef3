// The device library boundary: the twelve operations the traffic test calls
// and the four packed records that cross it. This header is the contract;
// every library that takes the place of the maker's (the virtual device, the
// SocketCAN library, the test fake) implements exactly these declarations
// with the behaviour written here. All integers are little-endian; the
// records have no padding. Result codes: device/error_codes.h.
//
// Addressing: every operation takes a kind code first (kKindCode, always 1);
// device operations then a device index and channel operations a channel
// index (0 = "can0", 1 = "can1"). A wrong kind, device or channel is refused
// with its own code (2, 3, 4).
//
// Devices: a library offers devices 0 to N-1, N at least 1, and keeps N from
// LibraryInit to LibraryDeinit. Every device and channel operation given an
// index it does not offer (negative, or N and above) answers "no such device"
// (3), whether that index was ever opened or not; a caller that wants every
// device opens 0, 1, ... up to the first that answers 3. Each device is
// opened, closed and used on its own: opening device 1 does not open device
// 0, closing one leaves the others running, a frame sent on one device's
// channel never arrives on another device's, and each has its own error
// counters. Any two devices may be entered from different threads at once.
// The console program uses device 0 (kDeviceIndex). How many devices this
// project's libraries offer: the virtual device PELAX_VIRTUAL_DEVICES
// (docs/virtual-device.md), the SocketCAN library one per pair of
// interfaces (docs/socketcan-library.md).
//
// Results: 0 is success. A failed call changes nothing, except that an
// output it was given a valid pointer for, a waiting count or a result word,
// is set to 0. Records given to a failed call are otherwise left as they are.
//
// Order: LibraryInit, OpenDevice, then per channel InitCAN and OpenCAN; the
// frame operations on a started channel; CloseCAN per channel, CloseDevice,
// LibraryDeinit. A call out of order is refused with a code, never a crash.
//
// Threads: the program enters the library from three threads at once without
// any lock of its own: the receive loop (GetReceiveCount, Receive, both
// channels, without pause), the sender (Transmit) and the console
// (ReadErrorInfo, and the close). This project's libraries take any call
// from any thread at any time. The maker's library promises no more than the
// concurrent frame and error calls, so the program never lets a call overlap
// or follow the close sequence.
#ifndef DEVICE_DEVICE_LIBRARY_H
#define DEVICE_DEVICE_LIBRARY_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(PELAX_BUILDING_LIBRARY)
#define PELAX_API __declspec(dllexport)
#else
#define PELAX_API
#endif
#else
#if defined(PELAX_BUILDING_LIBRARY)
#define PELAX_API __attribute__((visibility("default")))
#else
#define PELAX_API
#endif
#endif

#ifdef __cplusplus
namespace pelax {
inline constexpr int32_t kKindCode = 1;
inline constexpr int32_t kDeviceIndex = 0;  // the device the console program uses
inline constexpr int kChannelCount = 2;

// ErrorInfo's error_state: from the error counters, as ISO 11898-1 and the
// Linux kernel name the levels.
enum class ErrorState : uint8_t {
    active = 0,   // both counters below 96
    warning = 1,  // a counter at 96 or above
    passive = 2,  // a counter at 128 or above
    bus_off = 3,  // the transmit counter above 255, or the controller stopped
};

// ErrorInfo's last_error: the kind of the last error the channel saw.
enum class LastError : uint8_t { none = 0, ack = 1, bit = 2, stuff = 3, form = 4, crc = 5 };
}  // namespace pelax
#endif

#pragma pack(push, 1)

// Channel configuration, passed to PELAX_InitCAN.
//   0..7   reserved, zero
//   8..11  baudrate      bit rate in bit/s
//   12..13 reserved, zero
//   14..21 sample_point  IEEE-754 double, fraction of the bit time (0.875 = 87.5 %)
//   22..23 reserved, zero
struct ChannelConfig {
    uint8_t reserved0[8];
    uint32_t baudrate;
    uint8_t reserved12[2];
    double sample_point;
    uint8_t reserved22[2];
};

// Board information, filled by PELAX_ReadBoardInfo. Text fields are NUL-padded
// and need not be NUL-terminated when they fill their field.
//   str_Serial_Num  the device's serial number; empty when it has none. Two
//                   devices of one library that have one have different ones
//   str_hw_Type     the device's hardware type. A device whose channels have
//                   names of their own (network interfaces) follows it with
//                   ": " and the names of channel 0 and channel 1, separated
//                   by ", ", each name perhaps followed by " (DETAIL)":
//                   "SocketCAN: vxcan0 (vxcan), vxcan1 (vxcan)". Without ": "
//                   the channels are named can0 and can1 (board_identity.h
//                   reads it).
struct BoardInfo {
    uint16_t hw_Version;
    uint16_t fw_Version;
    uint16_t dr_Version;
    uint16_t in_Version;
    uint16_t irq_Num;
    uint8_t can_Num;
    char str_Serial_Num[20];
    char str_hw_Type[48];
};

// One CAN frame, exchanged with PELAX_Transmit and PELAX_Receive.
//   0..3   id           identifier: 11 bits for a standard frame, 29 for extended
//   4..7   time_stamp   receive time in microseconds since the channel started
//                       (set on receive, ignored on transmit); see below
//   8      send_type    0: normal, retransmitted until acknowledged; others reserved
//   9      remote_flag  0: data frame, 1: remote frame
//   10     extern_flag  0: standard (11-bit) identifier, 1: extended (29-bit)
//   11     data_len     data length code, 0 to 8
//   12..19 data         data bytes; only the first data_len are sent
//   20..23 reserved, zero
// time_stamp, in this project's libraries:
// - The time the frame came, not the time PELAX_Receive took it: the
//   virtual device gives the frame's end on its simulated bus, the SocketCAN
//   library the kernel's receive time (SO_TIMESTAMP; the time of the read
//   where the kernel gives none).
// - On the host's monotonic clock (CLOCK_MONOTONIC on Linux, the
//   performance counter on Windows: std::chrono::steady_clock), so setting
//   the wall clock does not move it. The kernel stamps on the wall clock;
//   the SocketCAN library carries each stamp over by its age when it reads
//   the frame, so a wall clock set in that instant misplaces that frame.
// - Counted from the channel's zero, a moment during the PELAX_OpenCAN that
//   started it (the virtual device: the call's start; the SocketCAN library:
//   its socket's opening, the call's last step). A caller that reads the
//   same clock just after OpenCAN returns has a zero that is late by at most
//   the call's length, and times a frame that much early.
// - Whole microseconds, truncated, modulo 2^32: the count wraps every
//   4294.967296 s (71 min 35 s), so a caller tells the wraps apart by its
//   own clock. A time before the zero reads 0.
// A library in their place (the maker's) is held to the count of
// microseconds since the start only: a caller that relies on more checks
// each stamp against its own clock.
struct FrameRecord {
    uint32_t id;
    uint32_t time_stamp;
    uint8_t send_type;
    uint8_t remote_flag;
    uint8_t extern_flag;
    uint8_t data_len;
    uint8_t data[8];
    uint8_t reserved[4];
};

// Error information of one channel, filled by PELAX_ReadErrorInfo.
//   0      error_state    pelax::ErrorState: 0 error-active, 1 warning,
//                         2 error-passive, 3 bus-off
//   1      last_error     pelax::LastError: 0 none, 1 ACK, 2 bit, 3 stuff,
//                         4 form, 5 CRC error
//   2..3   overrun_count  frames lost because the receive FIFO was full (saturates)
//   4      receive_error  receive error counter (REC), saturated at 255
//   5      send_error     transmit error counter (TEC), saturated at 255
//   6..7   bus_off_count  times the channel went bus-off (saturates)
struct ErrorInfo {
    uint8_t error_state;
    uint8_t last_error;
    uint16_t overrun_count;
    uint8_t receive_error;
    uint8_t send_error;
    uint16_t bus_off_count;
};

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ChannelConfig) == 24, "ChannelConfig is 24 bytes");
static_assert(offsetof(ChannelConfig, baudrate) == 8, "baudrate at 8");
static_assert(offsetof(ChannelConfig, sample_point) == 14, "sample_point at 14");
static_assert(offsetof(ChannelConfig, reserved22) == 22, "reserved tail at 22");

static_assert(sizeof(BoardInfo) == 79, "BoardInfo is 79 bytes");
static_assert(offsetof(BoardInfo, hw_Version) == 0, "hw_Version at 0");
static_assert(offsetof(BoardInfo, fw_Version) == 2, "fw_Version at 2");
static_assert(offsetof(BoardInfo, dr_Version) == 4, "dr_Version at 4");
static_assert(offsetof(BoardInfo, in_Version) == 6, "in_Version at 6");
static_assert(offsetof(BoardInfo, irq_Num) == 8, "irq_Num at 8");
static_assert(offsetof(BoardInfo, can_Num) == 10, "can_Num at 10");
static_assert(offsetof(BoardInfo, str_Serial_Num) == 11, "str_Serial_Num at 11");
static_assert(offsetof(BoardInfo, str_hw_Type) == 31, "str_hw_Type at 31");

static_assert(sizeof(FrameRecord) == 24, "FrameRecord is 24 bytes");
static_assert(offsetof(FrameRecord, time_stamp) == 4, "time_stamp at 4");
static_assert(offsetof(FrameRecord, send_type) == 8, "send_type at 8");
static_assert(offsetof(FrameRecord, data_len) == 11, "data_len at 11");
static_assert(offsetof(FrameRecord, data) == 12, "data (counter) at 12");
static_assert(offsetof(FrameRecord, reserved) == 20, "reserved at 20");

static_assert(sizeof(ErrorInfo) == 8, "ErrorInfo is 8 bytes");
static_assert(offsetof(ErrorInfo, receive_error) == 4, "receive_error at 4");
static_assert(offsetof(ErrorInfo, send_error) == 5, "send_error at 5");
static_assert(offsetof(ErrorInfo, bus_off_count) == 6, "bus_off_count at 6");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Prepares the library; the first call of all. Reads the library's own
// settings (its environment), once. Error: wrong kind (2); already
// initialised (10).
PELAX_API int32_t PELAX_LibraryInit(int32_t kind);

// Opens the device; reserved is ignored. REQUIRES: LibraryInit. Error: no
// such device (3: an index the library does not offer); already open (10); a setting of the library's environment is
// malformed or cannot be applied (17: the library says which on standard
// error); the device cannot be reached (the SocketCAN library: no CAN
// sockets in the kernel, 13; another failed call, 16).
PELAX_API int32_t PELAX_OpenDevice(int32_t kind, int32_t device, int32_t reserved);

// Fills *info (all 79 bytes: text fields NUL-padded, the rest zero).
// REQUIRES: OpenDevice. Error: null info (5); device not open (6).
PELAX_API int32_t PELAX_ReadBoardInfo(int32_t kind, int32_t device, BoardInfo* info);

// Configures the channel for config->baudrate and config->sample_point; the
// reserved bytes are ignored and *config is not written. REQUIRES: OpenDevice,
// channel not started (InitCAN again before OpenCAN replaces the setting).
// Error: null config (5); channel started (10); the rate and sample point
// cannot be met (9). The SocketCAN library also: the channel's interface does
// not exist or none is named (12); it is the other channel's interface under
// another name (17); changing it needs CAP_NET_ADMIN (14); another failed
// system call (16); it is not a CAN interface (18), and then nothing of it
// was changed.
PELAX_API int32_t PELAX_InitCAN(int32_t kind, int32_t device, int32_t channel, ChannelConfig* config);

// Starts the channel: from now on it sends, receives and acknowledges
// frames, and its error picture starts afresh (a real controller's own
// counters are its own). REQUIRES: InitCAN. Error: not initialised (7);
// already started (10). The SocketCAN library also: 12, 14, 16 and 18 as for
// InitCAN; the controller refuses to start (9); no CAN sockets (13).
PELAX_API int32_t PELAX_OpenCAN(int32_t kind, int32_t device, int32_t channel);

// Sets *count to the number of frames waiting on the channel (0 on any
// error). Never blocks; called without pause by the receive loop, so it is
// the library's cheapest call. REQUIRES: OpenCAN (else 8). Error: null count
// (5); the SocketCAN library: the interface was set down (15) or went away
// (12), another failed system call (16).
PELAX_API int32_t PELAX_GetReceiveCount(int32_t kind, int32_t device, int32_t channel, uint32_t* count);

// Takes the oldest waiting frame into *frame and sets *result to 1; with
// none waiting, returns 0 with *result 0 and *frame untouched. Never blocks.
// count must be 1. REQUIRES: OpenCAN. Error (and *result 0): null pointer
// (5); count not 1 (11); not started (8); the SocketCAN library: 12, 15, 16 as
// for GetReceiveCount.
PELAX_API int32_t PELAX_Receive(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result);

// Queues *frame for sending and sets *result to 1; when the transmit queue is
// full, returns 0 with *result 0: the frame is not sent. Never blocks, never
// waits for the bus. *frame is not written. count must be 1. REQUIRES:
// OpenCAN. Error (and *result 0): null pointer (5); count not 1 or not a
// valid classical frame (11); not started (8); the SocketCAN library: 12, 15,
// 16 as for GetReceiveCount.
PELAX_API int32_t PELAX_Transmit(
    int32_t kind, int32_t device, int32_t channel, FrameRecord* frame, int32_t count, int32_t* result);

// Fills *info with the channel's error picture now (all 8 bytes). REQUIRES:
// OpenCAN. Error: null info (5); not started (8); the SocketCAN library: the
// interface went away (12), another failed call (16); *info is then
// untouched.
PELAX_API int32_t PELAX_ReadErrorInfo(int32_t kind, int32_t device, int32_t channel, ErrorInfo* info);

// Stops the channel: frames waiting to be received are dropped, and the
// channel needs InitCAN again. REQUIRES: InitCAN (else 7).
PELAX_API int32_t PELAX_CloseCAN(int32_t kind, int32_t device, int32_t channel);

// Stops both channels and closes the device; the library's other devices go
// on as they were. REQUIRES: OpenDevice.
PELAX_API int32_t PELAX_CloseDevice(int32_t kind, int32_t device);

// Closes whatever is still open, on every device, and releases the library; after it every
// call but LibraryInit is refused (1).
PELAX_API int32_t PELAX_LibraryDeinit(int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
