#include "platform/ipv4_text.h"

#include "platform/last_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace swl {

int ipv4_string_to_addr(const char* text, uint32_t* addr) {
    // strnlen bounds the look at a text that may be longer than the limit.
    if (!text || !addr || strnlen(text, ipv4_string_limit + 1) > ipv4_string_limit) {
        set_last_error(EINVAL);
        return -1;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) {
        set_last_error(EINVAL);
        return -1;
    }
    *addr = parsed.s_addr;
    return 0;
}

// Reports as inet_pton does, 1 for success and 0 for bad text, and leaves the last error alone.
int ipv4_pton(const char* text, uint32_t* addr) {
    if (!text || !addr)
        return 0;
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1)
        return 0;
    *addr = parsed.s_addr;
    return 1;
}

int ipv4_addr_to_string(uint32_t addr, char* out, size_t out_size) {
    if (!out || out_size < ipv4_string_size) {
        // A buffer that is too small still ends up holding an empty string, if it has even one
        // byte.
        if (out && out_size > 0)
            out[0] = '\0';
        set_last_error(ENOSPC);
        return -1;
    }
    in_addr a{};
    a.s_addr = addr;
    if (!inet_ntop(AF_INET, &a, out, socklen_t(out_size))) {
        out[0] = '\0';
        set_last_error(errno);
        return -1;
    }
    return 0;
}

} // namespace swl
