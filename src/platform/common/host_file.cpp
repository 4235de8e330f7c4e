/*
 * Closes a held descriptor once; -1 in fd_ means there is none to close.
 */
#include "platform/host_files.h"

#include "platform/common/system_calls.h"

namespace swl {

host_file::~host_file() {
    if (fd_ >= 0)
        close_descriptor(fd_);
}

host_file& host_file::operator=(host_file&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close_descriptor(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool host_file::close() {
    const int fd = fd_;
    // Cleared first, so the destructor does not close again after a failed close.
    fd_ = -1;
    return fd >= 0 && close_descriptor(fd) == 0;
}

} // namespace swl
