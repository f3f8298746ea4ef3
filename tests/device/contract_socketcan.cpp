// The contract's table against the SocketCAN library: the stages this
// kernel's CAN sockets or interfaces do not let it reach skip. With
// PELAX_SOCKETCAN it offers one device per pair named; without it, as many
// as there are numbered pairs, which the rows that need the count do not
// presume.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "contract_library.h"
#include "device/device_library.h"

const ContractLibrary kLibraryUnderTest = {[] { (void)PELAX_LibraryDeinit(pelax::kKindCode); }, true, true,
    [] {
        const char* pairs = std::getenv("PELAX_SOCKETCAN");
        if (pairs == nullptr) return 0;
        const std::string text(pairs);
        return 1 + static_cast<int>(std::count(text.begin(), text.end(), ';'));
    }};
