// The contract's table against the virtual device.
#include "contract_library.h"
#include "device/device_library.h"

const ContractLibrary kLibraryUnderTest = {[] { (void)PELAX_LibraryDeinit(pelax::kKindCode); }, false, true};
