// The twelve operations of the device library, in their calling order, as
// one list: X(Name) for each, Name without the PELAX_ prefix. Everything that
// lists the operations (the virtual device's fault settings and trace, the
// test fake, the check of PELAXx64.def) is made from it.
#ifndef DEVICE_OPERATIONS_H
#define DEVICE_OPERATIONS_H

#define PELAX_OPERATIONS(X) \
    X(LibraryInit)          \
    X(OpenDevice)           \
    X(ReadBoardInfo)        \
    X(InitCAN)              \
    X(OpenCAN)              \
    X(GetReceiveCount)      \
    X(Receive)              \
    X(Transmit)             \
    X(ReadErrorInfo)        \
    X(CloseCAN)             \
    X(CloseDevice)          \
    X(LibraryDeinit)

#ifdef __cplusplus
namespace pelax {

enum class Operation : int {
#define PELAX_OPERATION_ENUMERATOR(name) name,
    PELAX_OPERATIONS(PELAX_OPERATION_ENUMERATOR)
#undef PELAX_OPERATION_ENUMERATOR
};

inline constexpr const char* kOperationNames[] = {
#define PELAX_OPERATION_NAME(name) "PELAX_" #name,
    PELAX_OPERATIONS(PELAX_OPERATION_NAME)
#undef PELAX_OPERATION_NAME
};
inline constexpr int kOperationCount = sizeof kOperationNames / sizeof kOperationNames[0];

// The exported name, e.g. "PELAX_OpenCAN".
constexpr const char* operation_name(Operation op) { return kOperationNames[static_cast<int>(op)]; }

}  // namespace pelax
#endif

#endif
