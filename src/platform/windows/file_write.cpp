#include <windows.h>

#include <io.h>

#include <climits>

#include "platform/common/system_calls.h"
#include "platform/host_files.h"

namespace swl {

// _write takes an unsigned count but answers in an int: at most INT_MAX at once.
long write_some(int fd, const uint8_t* bytes, size_t size) {
    const unsigned chunk = size > INT_MAX ? unsigned(INT_MAX) : unsigned(size);
    return ::_write(fd, bytes, chunk);
}

bool truncate_file(host_file& file, uint64_t size) {
    return ::_chsize_s(file.descriptor(), static_cast<long long>(size)) == 0;
}

bool flush_to_disk(host_file& file) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

} // namespace swl
