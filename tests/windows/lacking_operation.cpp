// A device library that lacks one of the twelve operations
// (PELAX_ReadErrorInfo): none of these is ever meant to be called.
#define STUB(name) \
    extern "C" __declspec(dllexport) int name() { return 0; }
STUB(PELAX_LibraryInit)
STUB(PELAX_OpenDevice)
STUB(PELAX_ReadBoardInfo)
STUB(PELAX_InitCAN)
STUB(PELAX_OpenCAN)
STUB(PELAX_GetReceiveCount)
STUB(PELAX_Receive)
STUB(PELAX_Transmit)
STUB(PELAX_CloseCAN)
STUB(PELAX_CloseDevice)
STUB(PELAX_LibraryDeinit)
