/*
 * Wraps the platform conversion in an optional, so that a failed text cannot be mistaken for the
 * address 0.0.0.0.
 */
#include "arp/ip_text_to_addr.h"

#include "host/log.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"

namespace swl {

std::optional<uint32_t> ip_text_to_addr(const char* text) {
    uint32_t addr = 0;
    if (ipv4_string_to_addr(text, &addr) != 0) {
        host_log("error ret=%d\n", last_error());
        host_log_flush();
        return std::nullopt;
    }
    return addr;
}

} // namespace swl
