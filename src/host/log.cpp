#include "host/log.h"

#include <cstdarg>
#include <cstdio>

namespace swl {

void host_log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args); // NOLINT(cert-err33-c): a lost log line has no one to tell
    va_end(args);
}

void host_log_flush() {
    std::fflush(stdout); // NOLINT(cert-err33-c): as above
}

} // namespace swl
