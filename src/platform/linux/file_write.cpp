#include <unistd.h>

#include <cerrno>

#include "platform/host_files.h"

namespace swl {

bool write_all(host_file& file, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(file.descriptor(), bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool truncate_file(host_file& file, uint64_t size) {
    return ::ftruncate(file.descriptor(), off_t(size)) == 0;
}

bool flush_to_disk(host_file& file) {
    return ::fdatasync(file.descriptor()) == 0;
}

} // namespace swl
