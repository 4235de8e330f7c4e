#include "discovery/ip_search_devices.h"

#include <atomic>
#include <new>
#include <unordered_set>
#include <vector>

#include "arp/ip_text_to_addr.h"
#include "discovery/ping_engine.h"
#include "host/log.h"

namespace swl {

namespace {

std::atomic<bool> sweep_running{false};
std::atomic<int> limit_for_test{0};

// The addresses to probe, in list order, each once.
void collect_addresses(const char* const* texts, int32_t count, std::vector<uint32_t>& out) {
    std::unordered_set<uint32_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts ? texts[i] : nullptr;
        host_log("[ip_search_devices()] iplist[%d] = %s\n", i, text ? text : "");
        host_log_flush();
        const auto addr = ip_text_to_addr(text);
        if (!addr)
            continue;
        host_log_flush();
        // A repeat would put a second request for one address in flight.
        if (!seen.insert(*addr).second) {
            host_log("[ip_search_devices()] iplist[%d] = %s repeats an earlier entry\n", i, text);
            continue;
        }
        out.push_back(*addr);
    }
}

} // namespace

int ping_sweep_limit() {
    const int s = limit_for_test.load();
    // Zero and negative values both fall back to the default.
    return s > 0 ? s : ping_sweep_limit_s;
}

void ping_sweep_limit_for_test(int seconds) {
    limit_for_test.store(seconds);
}

// exchange returns the earlier value: false means the flag was free and is now this claim's, true
// means another claim has it.
sweep_claim::sweep_claim() : held_(!sweep_running.exchange(true)) {}

sweep_claim::~sweep_claim() {
    // A refused claim leaves the flag alone; clearing it would let a third sweep start beside the
    // first.
    if (held_)
        sweep_running.store(false);
}

int ip_search_devices(const sweep_claim& claim, const char* const* texts, int32_t count,
                      int /*ping_wait*/, const sweep_hooks& hooks) {
    if (!claim.held())
        return -1;
    ping_engine engine(hooks, read_sweep_pacing());
    if (!engine.ready()) {
        host_log("[ip_search_devices()] cannot set up the sweep\n");
        return -1;
    }

    std::vector<uint32_t> addresses;
    try {
        addresses.reserve(count > 0 ? static_cast<size_t>(count) : 0);
        collect_addresses(texts, count, addresses);
    } catch (const std::bad_alloc&) {
        host_log("[ip_search_devices()] cannot set up the sweep\n");
        return -1;
    }

    if (engine.run(addresses.data(), addresses.size()) != 0) {
        host_log("[ip_search_devices()] cannot start the sender thread\n");
        return -1;
    }
    host_log_flush(); // the queries' last lines, for a host that reads the log
    return 0;
}

} // namespace swl
