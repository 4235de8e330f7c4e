#include <windows.h>

#include <io.h>

#include "platform/host_files.h"

namespace swl {

// The one mode bit Windows keeps: no write bit for anyone makes the file
// read-only. Owners follow the folder's access list, so nothing is copied.
bool set_file_mode(host_file& file, uint32_t mode) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
        return false;
    const DWORD before = info.FileAttributes;
    if (mode & 0222)
        info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    else
        info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (info.FileAttributes == before)
        return true;
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

void copy_owner(host_file&, const file_facts&) {}

} // namespace swl
