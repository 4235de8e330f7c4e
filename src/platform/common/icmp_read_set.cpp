#include "platform/icmp_socket.h"

namespace swl {

// The wake event sits in the first entry, the sockets after it, on every
// system; only the wait (icmp_socket.cpp of the system's folder) asks
// the system.

icmp_read_set::icmp_read_set(const wake_event& wake) {
    entries_[0] = {wake.fd(), 0};
    count_ = 1;
}

bool icmp_read_set::add(socket_handle fd) {
    if (!is_socket(fd) || count_ == socket_capacity + 1)
        return false;
    for (size_t i = 1; i < count_; ++i)
        if (entries_[i].fd == fd)
            return false;
    entries_[count_++] = {fd, 0};
    return true;
}

bool icmp_read_set::is_ready(socket_handle fd) const {
    for (size_t i = 1; i < count_; ++i)
        if (entries_[i].fd == fd)
            return entries_[i].revents != 0;
    return false;
}

bool icmp_read_set::woken() const {
    return is_socket(entries_[0].fd) && entries_[0].revents != 0;
}

void icmp_read_set::clear(socket_handle fd) {
    for (size_t i = 1; i < count_; ++i)
        if (entries_[i].fd == fd)
            entries_[i].revents = 0;
}

} // namespace swl
