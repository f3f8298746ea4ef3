#include "socketcan_device/system_errors.h"

#include <cerrno>

#include "device/error_codes.h"

namespace socketcan_device {

int32_t error_code_for(Step step, int error_number) {
    switch (error_number) {
        case EPERM:
        case EACCES: return pelax::kErrorPermission;
        // An interface that goes away while in use (unplugged, deleted) no
        // longer exists; one that is set down is still there.
        case ENODEV:
        case ENXIO: return pelax::kErrorNoSuchInterface;
        case ENETDOWN: return pelax::kErrorInterfaceDown;
        case EMEDIUMTYPE: return pelax::kErrorNotCanInterface;
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
        case ESOCKTNOSUPPORT: return pelax::kErrorNoCanSupport;
        case EINVAL:
        case EDOM:
        case ERANGE:
        case EOPNOTSUPP:
            // The kernel refuses a bit rate it cannot meet, and refuses to start
            // a controller that has none.
            if (step == Step::configure_bit_timing || step == Step::bring_up) return pelax::kErrorBitTiming;
            return pelax::kErrorSystem;
        default: return pelax::kErrorSystem;
    }
}

}  // namespace socketcan_device
