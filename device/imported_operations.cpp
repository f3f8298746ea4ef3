/*
 * Returns the first listed operation name that does not resolve at run time, or an empty string.
 */
#include "device/imported_operations.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "device/operations.h"

namespace pelax {

std::string missing_operation() {
#ifdef _WIN32
    // Finds only an already loaded DLL and adds no reference, so nothing is freed.
    const HMODULE library = GetModuleHandleW(L"PELAXx64.dll");
    if (library == nullptr) return kOperationNames[0];
    for (const char* name : kOperationNames) {
        if (GetProcAddress(library, name) == nullptr) return name;
    }
#else
    for (const char* name : kOperationNames) {
        if (dlsym(RTLD_DEFAULT, name) == nullptr) return name;
    }
#endif
    return {};
}

}  // namespace pelax
