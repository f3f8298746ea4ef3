// The contract's table against the tests' fake library, offering two
// devices.
#include "contract_library.h"
#include "fake_device/fake_device.h"

namespace {

constexpr int kFakeDevices = 2;

}  // namespace

const ContractLibrary kLibraryUnderTest = {[] {
                                               fake_device::reset();
                                               fake_device::set_device_count(kFakeDevices);
                                           },
    false, false, [] { return kFakeDevices; }};
