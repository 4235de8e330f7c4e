#include "platform/read_set.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/last_error.h"

namespace swl {

int read_set::wait(int timeout_ms) {
    for (size_t i = 0; i < count_; ++i)
        ready_[i] = 0;
    if (count_ == 0) {
        set_last_error(EINVAL);
        return -1;
    }
    pollfd fds[read_set_room];
    for (size_t i = 0; i < count_; ++i)
        fds[i] = pollfd{fds_[i], POLLIN, 0};

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    int n;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        n = poll(fds, nfds_t(count_), left.count() > 0 ? int(left.count()) : 0);
        if (n >= 0 || errno != EINTR)
            break;
    }
    if (n < 0) {
        set_last_error_from_errno();
        return -1;
    }
    for (size_t i = 0; i < count_; ++i)
        ready_[i] = fds[i].revents;
    return n;
}

} // namespace swl
