#include <windows.h>

#include <string>

#include "platform/host_files.h"
#include "platform/windows/windows_text.h"

namespace swl {

namespace {

struct handle_closer {
    HANDLE h;
    ~handle_closer() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

std::string unreadable(DWORD code) {
    return "cannot be read (Windows error " + std::to_string(code) + ")";
}

// Windows times are 100 ns steps.
int64_t nanoseconds(LARGE_INTEGER t) {
    return t.QuadPart * 100;
}

HANDLE open_for(const char* path, DWORD access) {
    std::wstring wide;
    if (!widen_utf8(path, wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Folders open too (backup semantics), so that they are refused as
    // folders rather than as unreadable.
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

} // namespace

settings_read read_settings_file(const char* path, uint64_t limit, std::string& text,
                                 std::string& reason) {
    text.clear();
    handle_closer file{open_for(path, GENERIC_READ)};
    if (file.h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        reason = unreadable(code);
        return missing(code) ? settings_read::missing : settings_read::refused;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "cannot be read (not a regular file)";
        return settings_read::refused;
    }
    const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) {
        reason = "cannot be read (larger than 4 MiB)";
        return settings_read::refused;
    }
    text.resize(size_t(size));
    size_t got = 0;
    while (got < text.size()) {
        DWORD n = 0;
        if (!ReadFile(file.h, text.data() + got, DWORD(text.size() - got), &n, nullptr)) {
            const DWORD code = GetLastError();
            text.clear();
            reason = unreadable(code);
            return settings_read::refused;
        }
        if (n == 0)
            break; // shrank while read: what is there is the file
        got += n;
    }
    text.resize(got);
    return settings_read::read;
}

file_version version_of(const char* path) {
    file_version v;
    handle_closer file{open_for(path, FILE_READ_ATTRIBUTES)};
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info) ||
        !GetFileInformationByHandleEx(file.h, FileBasicInfo, &basic, sizeof basic)) {
        v.error = int(GetLastError());
        return v;
    }
    v.error = 0;
    v.device = info.dwVolumeSerialNumber;
    v.identity = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    v.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    v.modified_ns = nanoseconds(basic.LastWriteTime);
    v.changed_ns = nanoseconds(basic.ChangeTime);
    return v;
}

} // namespace swl
