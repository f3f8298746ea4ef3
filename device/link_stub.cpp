// The twelve operations as a program links against them on Linux, under the
// device library's own name: the program records only that it needs
// libPELAXx64.so, and at run time the loader finds a real library of that
// name (the virtual device beside the program, the SocketCAN library, the
// maker's). This one is never installed. Loaded all the same, it has no
// device: every call returns 3.
#define PELAX_BUILDING_LIBRARY 1
#include "device/device_library.h"
#include "device/error_codes.h"

extern "C" {

PELAX_API int32_t PELAX_LibraryInit(int32_t) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_OpenDevice(int32_t, int32_t, int32_t) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_ReadBoardInfo(int32_t, int32_t, BoardInfo*) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_InitCAN(int32_t, int32_t, int32_t, ChannelConfig*) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_OpenCAN(int32_t, int32_t, int32_t) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_GetReceiveCount(int32_t, int32_t, int32_t, uint32_t*) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_Receive(int32_t, int32_t, int32_t, FrameRecord*, int32_t, int32_t*) {
    return pelax::kErrorNoSuchDevice;
}
PELAX_API int32_t PELAX_Transmit(int32_t, int32_t, int32_t, FrameRecord*, int32_t, int32_t*) {
    return pelax::kErrorNoSuchDevice;
}
PELAX_API int32_t PELAX_ReadErrorInfo(int32_t, int32_t, int32_t, ErrorInfo*) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_CloseCAN(int32_t, int32_t, int32_t) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_CloseDevice(int32_t, int32_t) { return pelax::kErrorNoSuchDevice; }
PELAX_API int32_t PELAX_LibraryDeinit(int32_t) { return pelax::kErrorNoSuchDevice; }

}  // extern "C"
