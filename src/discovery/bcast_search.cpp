#include "discovery/bcast_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

int read_search_probes() {
    const char* text = std::getenv(search_probes_variable);
    if (!text)
        return 1;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && v >= 1 && v <= search_probes_max) {
        host_log("search probes: %s=%s\n", search_probes_variable, text);
        return int(v);
    }
    host_log("search probes: %s=%s is not a number in 1..%d: 1\n", search_probes_variable, text,
             search_probes_max);
    return 1;
}

int bcast_search(std::span<udp_socket> table, int port, search_report_fn report, int probes) {
    bcast_report_slot.store(report);
    probes = std::clamp(probes, 1, search_probes_max);
    search_lookups lookups; // before the probes, so no lookup misses its news
    if (send_probes(table, port) != 0)
        return -1;

    // Answers until half a second passes without a datagram, and not before
    // the last probe has had that long; news of the senders' hardware
    // addresses wakes the wait but does not count.
    using clock = std::chrono::steady_clock;
    const auto silence = std::chrono::milliseconds(search_silence_ms);
    const auto gap = std::chrono::milliseconds(search_probe_gap_ms);
    const auto give_up = clock::now() + search_time_limit;
    auto quiet_until = clock::now() + silence;
    auto next_probe = clock::now() + gap;
    int sent = 1;
    answered_senders answered;
    answered_senders* once = probes > 1 ? &answered : nullptr;
    size_t handled = 0;
    int result = 0;
    for (auto now = clock::now();
         handled < search_datagram_limit && now < give_up && (now < quiet_until || sent < probes);
         now = clock::now()) {
        if (sent < probes && now >= next_probe) {
            if (send_probes(table, port) != 0) {
                result = -1;
                break;
            }
            ++sent;
            next_probe += gap;
            quiet_until = std::max(quiet_until, clock::now() + silence);
            continue;
        }
        read_set ready;
        for (const udp_socket& s : table)
            if (s.valid())
                ready.add(s.fd());
        // A repeat is due before the silence can end (the gap is shorter).
        const auto wake = sent < probes ? next_probe : quiet_until;
        long long wait_ms =
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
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
        for (size_t slot = 0; slot < table.size(); ++slot) {
            udp_socket& s = table[slot];
            if (s.valid() && ready.is_ready(s.fd())) {
                handle_search_reply(s, lookups, once, slot);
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
