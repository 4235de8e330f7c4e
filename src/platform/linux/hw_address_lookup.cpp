#include "platform/hw_address_lookup.h"

#include "platform/hw_address_resolver.h"
#include "platform/last_error.h"
#include "platform/read_set.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace swl {

int hw_address_lookup(uint32_t addr, uint8_t mac[6]) {
    std::memset(mac, 0, 6);
    hw_address_resolver resolver;
    uint8_t found[6] = {};
    switch (resolver.start(addr, found)) {
    case hw_lookup_state::known:
        std::memcpy(mac, found, 6);
        return 0;
    case hw_lookup_state::unresolvable:
        return -1;
    case hw_lookup_state::pending:
        break;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(hw_lookup_wait_ms);
    std::vector<hw_resolved> done;
    for (auto now = clock::now(); now < deadline; now = clock::now()) {
        // Rounded up, so a last 0.3 ms waits 1 ms instead of spinning on waits of 0. With 250 ms
        // left the wait is 100, with 40 left it is 40.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int wait_ms = int(std::min<long long>(left, hw_resolver_recheck_ms));
        read_set news;
        if (news.add_event(resolver.event_fd())) {
            if (news.wait(wait_ms) < 0)
                return -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
        // Needed after a timed-out wait too, as collect() may then reread the table.
        resolver.collect(done);
        if (!done.empty()) {
            std::memcpy(mac, done.front().mac, 6);
            return 0;
        }
    }
    set_last_error(EHOSTUNREACH);
    return -1;
}

} // namespace swl
