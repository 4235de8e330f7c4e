// The one platform difference the JVM stand-in has: how a native library is
// loaded and its exports found (LoadLibraryW/GetProcAddress on Windows,
// dlopen/dlsym elsewhere), as a JVM's System.load does.
#pragma once

#include <string>

namespace swl_test {

class native_library {
  public:
    // `path` is UTF-8; on Windows it goes to LoadLibraryW as UTF-16.
    // Never unloaded, as a JVM never unloads one: the library's exit
    // handlers run at process exit with the library still mapped.
    explicit native_library(const std::string& path);
    native_library(const native_library&) = delete;
    native_library& operator=(const native_library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // The export's address, or null when the library has no such name.
    void* symbol(const char* name) const;

  private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace swl_test
