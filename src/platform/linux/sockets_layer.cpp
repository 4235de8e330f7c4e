#include <cerrno>

#include "platform/common/system_calls.h"

namespace swl {

// Linux sockets need no library start: the shared count is all there is.
int system_sockets_start() {
    return 0;
}

int system_sockets_cleanup() {
    return 0;
}

int sockets_down_error() {
    return ENETDOWN;
}

int sockets_not_started_error() {
    return EINVAL;
}

} // namespace swl
