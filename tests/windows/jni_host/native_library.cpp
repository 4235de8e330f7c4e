/*
 * Loads a module from a UTF-8 path and resolves names in it, with one implementation per platform
 * chosen at compile time. A failed load leaves the handle null and the reason in error_, so
 * callers check loaded() before symbol().
 */
#include "native_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <vector>

namespace swl_test {

#ifdef _WIN32

native_library::native_library(const std::string& path) {
    // Sizes the buffer; the count has no terminator, hence the + 1 below. Bad UTF-8 and an empty
    // path both give 0 and end in the error branch.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                          int(path.size()), nullptr, 0);
    std::vector<wchar_t> wide(size_t(units) + 1, L'\0');
    if (units <= 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                          int(path.size()), wide.data(), units) != units) {
        error_ = "the path is not UTF-8";
        return;
    }
    handle_ = LoadLibraryW(wide.data());
    if (handle_ == nullptr)
        error_ = "LoadLibraryW failed: " + std::to_string(GetLastError());
}

void* native_library::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

native_library::native_library(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        error_ = dlerror();
}

void* native_library::symbol(const char* name) const {
    return dlsym(handle_, name);
}

#endif

} // namespace swl_test
