/*
 * Lets stop() end waits that would otherwise block in poll. The order matters: the signal is
 * raised before the wake byte, so a woken thread finds it set, and the pipe closes only after the
 * joins, since threads poll it until then.
 */
#include "stoppable_threads.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace devsim {

bool wake_pipe::open(std::string* error) {
    if (pipe2(fds_, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    return true;
}

void wake_pipe::wake() {
    if (fds_[1] >= 0) {
        char c = 0;
        [[maybe_unused]] auto n = write(fds_[1], &c, 1);
    }
}

void wake_pipe::close() {
    for (int& fd : fds_)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

bool wake_pipe::wait_readable(int fd, int timeout_ms) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {fds_[0], POLLIN, 0}};
    // A hangup or error on fd counts as readable too.
    return poll(fds, 2, timeout_ms) > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

void stoppable_threads::stop(const std::function<void()>& interrupt) {
    stop_.raise();
    wake_.wake();
    if (interrupt)
        interrupt();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
    wake_.close();
}

} // namespace devsim
