#include <windows.h>

#include <string>

#include "platform/host_files.h"
#include "platform/windows/windows_text.h"

namespace swl {

// In one step and on disk before it returns, as a rename is on Linux.
file_error replace_file(const char* from, const char* to) {
    std::wstring wide_from, wide_to;
    if (!widen_utf8(from, wide_from) || !widen_utf8(to, wide_to))
        return file_error::other;
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return file_error::none;
    const DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ? file_error::denied : file_error::other;
}

void remove_file(const char* path) {
    std::wstring wide;
    if (widen_utf8(path, wide))
        (void)DeleteFileW(wide.c_str());
}

// Links are resolved by the system on every open; the path is used as given.
std::string final_path(const char* path) {
    return path;
}

} // namespace swl
