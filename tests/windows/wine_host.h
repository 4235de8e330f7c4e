// What the Windows tests need to know of the system they run on.
#pragma once

#include <windows.h>

#include <string>

namespace swl_test {

// Wine's ntdll names its version; Windows has no such export.
inline bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace swl_test
