/*
 * Writes, truncates and flushes files through their open descriptors.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/common/system_calls.h"
#include "platform/host_files.h"

namespace swl {

long write_some(int fd, const uint8_t* bytes, size_t size) {
    ssize_t n;
    do
        n = ::write(fd, bytes, size);
    while (n < 0 && errno == EINTR);
    // Can be less than size, leaving the rest to the caller; -1 comes with errno set.
    return long(n);
}

bool truncate_file(host_file& file, uint64_t size) {
    return ::ftruncate(file.descriptor(), off_t(size)) == 0;
}

bool flush_to_disk(host_file& file) {
    return ::fdatasync(file.descriptor()) == 0;
}

} // namespace swl
