#include "platform/poll_wait.h"

#include "platform/last_error.h"
#include "platform/windows/select_wait.h"

namespace swl {

bool read_set::holds(socket_handle fd) const {
    for (size_t i = 0; i < count_; ++i)
        if (fds_[i] == fd)
            return true;
    return false;
}

bool read_set::add(socket_handle fd) {
    if (fd == no_socket || sockets_ == read_set_capacity || holds(fd))
        return false;
    fds_[count_] = fd;
    ready_[count_] = 0;
    ++count_;
    ++sockets_;
    return true;
}

bool read_set::add_event(socket_handle fd) {
    if (fd == no_socket || has_event_ || holds(fd))
        return false;
    fds_[count_] = fd;
    ready_[count_] = 0;
    ++count_;
    has_event_ = true;
    return true;
}

int read_set::wait(int timeout_ms) {
    bool ready[read_set_room];
    const int n = select_readable(fds_, count_, timeout_ms, ready);
    for (size_t i = 0; i < count_; ++i)
        ready_[i] = n > 0 && ready[i] ? 1 : 0;
    return n;
}

bool read_set::is_ready(socket_handle fd) const {
    for (size_t i = 0; i < count_; ++i)
        if (fds_[i] == fd)
            return ready_[i] != 0;
    return false;
}

} // namespace swl
