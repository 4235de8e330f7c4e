/*
 * Builds the command URL from the process-wide scheme and the caller's host and port.
 */
#include "transport/cmd_endpoint.h"

#include <cstdio>

#include "host/process_slots.h"

namespace swl {

bool format_cmd_endpoint(char (&url)[cmd_endpoint_size], const char* host, int port) {
    url[0] = 0;
    const char* scheme = url_scheme.load();
    if (!scheme || !host)
        return false;
    int n = std::snprintf(url, sizeof url, "%s://%s:%d/%s/%s", scheme, host, port, "vorn_cmd",
                          "vorn_cmd");
    // snprintf returns the length it wanted without the terminator, so 1024 already means a cut
    // text.
    if (n < 0 || size_t(n) >= sizeof url) {
        url[0] = 0;
        return false;
    }
    return true;
}

} // namespace swl
