// The contract's table against the SocketCAN library: the stages this
// kernel's CAN sockets or interfaces do not let it reach skip.
#include "contract_library.h"
#include "device/device_library.h"

const ContractLibrary kLibraryUnderTest = {[] { (void)PELAX_LibraryDeinit(pelax::kKindCode); }, true, true};
