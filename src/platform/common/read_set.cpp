#include "platform/read_set.h"

namespace swl {

// What the set holds is the same on every system; only its wait
// (read_set_wait.cpp of the system's folder) asks the system.

bool read_set::holds(socket_handle fd) const {
    for (size_t i = 0; i < count_; ++i)
        if (fds_[i] == fd)
            return true;
    return false;
}

bool read_set::add(socket_handle fd) {
    if (!is_socket(fd) || sockets_ == read_set_capacity || holds(fd))
        return false;
    fds_[count_] = fd;
    ready_[count_] = 0;
    ++count_;
    ++sockets_;
    return true;
}

bool read_set::add_event(socket_handle fd) {
    if (!is_socket(fd) || has_event_ || holds(fd))
        return false;
    fds_[count_] = fd;
    ready_[count_] = 0;
    ++count_;
    has_event_ = true;
    return true;
}

bool read_set::is_ready(socket_handle fd) const {
    for (size_t i = 0; i < count_; ++i)
        if (fds_[i] == fd)
            return ready_[i] != 0;
    return false;
}

} // namespace swl
