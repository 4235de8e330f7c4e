#include <cerrno>
#include <cstdlib>

#include "discovery/ip_search_devices.h"
#include "host/log.h"

namespace swl {

namespace {

// The variable's value when it is set and within low..high; otherwise the
// fallback, with a line that says which one is used.
int read_setting(const char* name, int low, int high, int fallback, const char* unit) {
    const char* text = std::getenv(name);
    if (!text)
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && v >= low && v <= high) {
        host_log("[ip_search_devices()] %s=%s: %ld %s\n", name, text, v, unit);
        return static_cast<int>(v);
    }
    host_log("[ip_search_devices()] %s=%s is not a number in %d..%d: %d %s\n", name, text, low,
             high, fallback, unit);
    return fallback;
}

} // namespace

sweep_pacing read_sweep_pacing() {
    sweep_pacing p;
    p.wait_ms = read_setting(sweep_wait_variable, ping_min_wait_ms, ping_cycle_wait_s * 1000,
                             ping_cycle_wait_s * 1000, "ms wait per request");
    p.tries = read_setting(sweep_tries_variable, 1, ping_last_retry + 1, ping_last_retry + 1,
                           "requests per address");
    return p;
}

} // namespace swl
