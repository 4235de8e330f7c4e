#include "host/log.h"

#include <cstdarg>
#include <cstdio>

namespace swl {

void host_log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
}

void host_log_flush() {
    std::fflush(stdout);
}

} // namespace swl
