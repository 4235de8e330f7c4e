#include <windows.h>

#include <io.h>

#include <climits>

#include "platform/host_files.h"

namespace swl {

bool write_all(host_file& file, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const unsigned chunk = size > INT_MAX ? unsigned(INT_MAX) : unsigned(size);
        const int n = ::_write(file.descriptor(), bytes, chunk);
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool truncate_file(host_file& file, uint64_t size) {
    return ::_chsize_s(file.descriptor(), static_cast<long long>(size)) == 0;
}

bool flush_to_disk(host_file& file) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
}

} // namespace swl
