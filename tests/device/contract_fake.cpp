// The contract's table against the tests' fake library.
#include "contract_library.h"
#include "fake_device/fake_device.h"

const ContractLibrary kLibraryUnderTest = {fake_device::reset, false, false};
