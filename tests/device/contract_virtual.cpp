// The contract's table against the virtual device, with as many devices
// as PELAX_VIRTUAL_DEVICES gives it (the suite runs it with 1 and with 3).
#include <cstdlib>

#include "contract_library.h"
#include "device/device_library.h"

const ContractLibrary kLibraryUnderTest = {[] { (void)PELAX_LibraryDeinit(pelax::kKindCode); }, false, true,
    [] {
        const char* devices = std::getenv("PELAX_VIRTUAL_DEVICES");
        return devices != nullptr ? std::atoi(devices) : 1;
    }};
