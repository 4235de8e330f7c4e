#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/host_files.h"
#include "platform/windows/windows_text.h"

namespace swl {

namespace {

file_error error_of(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return file_error::missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return file_error::denied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return file_error::exists;
    default:
        return file_error::other;
    }
}

// Other processes may go on reading, writing or renaming the file while it
// is open, as they may on Linux.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_regular(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A C runtime descriptor owning the handle, or -1 with the handle closed.
int descriptor_of(HANDLE h, int flags, file_error& why) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        why = file_error::other;
        return -1;
    }
    why = file_error::none;
    return fd;
}

HANDLE open_wide(const char* path, DWORD access, DWORD share, DWORD disposition, file_error& why) {
    std::wstring wide;
    if (path == nullptr || *path == '\0' || !widen_utf8(path, wide)) {
        why = path && *path ? file_error::other : file_error::missing;
        return INVALID_HANDLE_VALUE;
    }
    // Opening a folder needs backup semantics; without them a folder is
    // refused as denied, which would hide that it is not a file.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = disposition == CREATE_NEW ? file_error::exists : file_error::not_regular;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        why = error_of(GetLastError());
    return h;
}

} // namespace

FILE* open_regular_for_reading(const char* path, file_error& why) {
    HANDLE h = open_wide(path, GENERIC_READ, share_all, OPEN_EXISTING, why);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!is_regular(h)) {
        CloseHandle(h);
        why = file_error::not_regular;
        return nullptr;
    }
    host_file file(descriptor_of(h, _O_RDONLY, why));
    if (!file.valid())
        return nullptr;
    FILE* stream = _fdopen(file.descriptor(), "rb");
    if (stream == nullptr) {
        why = file_error::other;
        return nullptr;
    }
    (void)file.release();
    return stream;
}

host_file open_existing_for_writing(const char* path, file_error& why) {
    HANDLE h = open_wide(path, GENERIC_WRITE, share_all, OPEN_EXISTING, why);
    if (h == INVALID_HANDLE_VALUE)
        return host_file();
    return host_file(descriptor_of(h, _O_WRONLY, why));
}

// The new file takes its rights from its folder, which on Windows is where a
// user's private files are kept private.
host_file create_private_file(const char* path, file_error& why) {
    HANDLE h = open_wide(path, GENERIC_WRITE | DELETE, share_all, CREATE_NEW, why);
    if (h == INVALID_HANDLE_VALUE)
        return host_file();
    return host_file(descriptor_of(h, _O_WRONLY, why));
}

} // namespace swl
