#include <windows.h>

#include <io.h>

#include <cstdio>

#include "platform/host_files.h"

namespace swl {

namespace {

// Windows keeps rights in access lists, not mode bits: a read-only file
// shows no write bits, any other 0666, and every owner is 0.
bool facts_of_descriptor(int fd, file_facts& facts) {
    if (fd < 0)
        return false;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return false;
    facts = file_facts{};
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
        facts.links = 1;
        return type != FILE_TYPE_UNKNOWN;
    }
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    facts.size = facts.regular ? (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
    facts.links = info.nNumberOfLinks;
    return true;
}

} // namespace

bool facts_of(const host_file& file, file_facts& facts) {
    return facts_of_descriptor(file.descriptor(), facts);
}

bool facts_of(FILE* file, file_facts& facts) {
    return file != nullptr && facts_of_descriptor(_fileno(file), facts);
}

} // namespace swl
