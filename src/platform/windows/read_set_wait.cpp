#include "platform/read_set.h"

#include "platform/last_error.h"
#include "platform/windows/select_wait.h"

namespace swl {

int read_set::wait(int timeout_ms) {
    bool ready[read_set_room];
    const int n = select_readable(fds_, count_, timeout_ms, ready);
    for (size_t i = 0; i < count_; ++i)
        ready_[i] = n > 0 && ready[i] ? 1 : 0;
    return n;
}

} // namespace swl
