/*
 * Closes a descriptor with one close() call, passing its result back unchanged.
 */
#include <unistd.h>

#include "platform/common/system_calls.h"

namespace swl {

int close_descriptor(int fd) {
    return ::close(fd);
}

} // namespace swl
