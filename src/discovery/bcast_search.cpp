#include "discovery/bcast_search.h"

#include <algorithm>
#include <cstdint>

#include "discovery/build_search_request.h"
#include "discovery/handle_search_reply.h"
#include "discovery/search_lookups.h"
#include "host/log.h"
#include "platform/last_error.h"
#include "platform/read_set.h"

namespace swl {

namespace {

constexpr uint32_t limited_broadcast = 0xFFFFFFFFu; // the same in either byte order

int send_probes(std::span<udp_socket> table, int port) {
    uint8_t probe[search_request_room];
    const int length = build_search_request(probe, sizeof probe);
    if (length < 0)
        return -1;
    for (udp_socket& s : table) {
        if (!s.valid())
            continue;
        if (s.send_to(probe, size_t(length), limited_broadcast, static_cast<uint16_t>(port)) !=
            length) {
            host_log("UDP broadcast search failed. Errno=%d\n", last_error());
            return -1;
        }
    }
    return 0;
}

} // namespace

int bcast_search(std::span<udp_socket> table, int port, search_report_fn report) {
    bcast_report_slot.store(report);
    search_lookups lookups; // before the probes, so no lookup misses its news
    if (send_probes(table, port) != 0)
        return -1;

    // Answers until half a second passes without a datagram; news of the
    // senders' hardware addresses wakes the wait but does not count.
    using clock = std::chrono::steady_clock;
    const auto silence = std::chrono::milliseconds(search_silence_ms);
    const auto give_up = clock::now() + search_time_limit;
    auto quiet_until = clock::now() + silence;
    size_t handled = 0;
    int result = 0;
    for (auto now = clock::now();
         handled < search_datagram_limit && now < give_up && now < quiet_until;
         now = clock::now()) {
        read_set ready;
        for (const udp_socket& s : table)
            if (s.valid())
                ready.add(s.fd());
        long long wait_ms = std::chrono::ceil<std::chrono::milliseconds>(quiet_until - now).count();
        if (lookups.open()) {
            ready.add_event(lookups.event_fd());
            wait_ms = std::min<long long>(wait_ms, hw_resolver_recheck_ms);
        }
        const int n = ready.wait(int(wait_ms));
        if (n < 0) {
            host_log("Select error! Errno=%d\n", last_error());
            result = -1;
            break;
        }
        bool datagrams = false;
        for (udp_socket& s : table) {
            if (s.valid() && ready.is_ready(s.fd())) {
                handle_search_reply(s, lookups);
                ++handled;
                datagrams = true;
            }
        }
        if (datagrams)
            quiet_until = clock::now() + silence;
        lookups.collect();
    }

    // The lookups still open share what is left of their grace; a failed
    // wait gives none.
    lookups.settle(result == 0 ? clock::now() + std::chrono::milliseconds(search_lookup_grace_ms)
                               : clock::now());
    return result;
}

} // namespace swl
