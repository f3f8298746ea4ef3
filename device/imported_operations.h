// Whether the device library that the loader gave the program has all
// twelve operations, asked before the first call: Windows' loader refuses a
// DLL that lacks one, but wine's and Linux' lazy binding start the program
// and fail only at that operation's first call.
#ifndef DEVICE_IMPORTED_OPERATIONS_H
#define DEVICE_IMPORTED_OPERATIONS_H

#include <string>

namespace pelax {

// The name of the first operation the loaded library does not have
// ("PELAX_ReadErrorInfo"), or an empty string when it has them all.
std::string missing_operation();

}  // namespace pelax

#endif
