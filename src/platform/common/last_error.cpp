/*
 * Keeps one error code per thread, so a failure on one thread cannot overwrite another's.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace swl {

namespace {
thread_local int thread_last_error = 0;
}

int last_error() {
    return thread_last_error;
}
void set_last_error(int code) {
    thread_last_error = code;
}
void set_last_error_from_errno() {
    thread_last_error = errno;
}

} // namespace swl
