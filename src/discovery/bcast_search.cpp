#include "discovery/bcast_search.h"

#include <cstdint>

#include "discovery/build_search_request.h"
#include "discovery/handle_search_reply.h"
#include "host/log.h"
#include "platform/last_error.h"
#include "platform/poll_wait.h"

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
    if (send_probes(table, port) != 0)
        return -1;

    // Answers until half a second passes without any.
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + search_time_limit;
    size_t handled = 0;
    while (handled < search_datagram_limit && clock::now() < give_up) {
        read_set ready;
        for (const udp_socket& s : table)
            if (s.valid())
                ready.add(s.fd());
        const int n = ready.wait(search_silence_ms);
        if (n == 0)
            return 0;
        if (n < 0) {
            host_log("Select error! Errno=%d\n", last_error());
            return -1;
        }
        for (udp_socket& s : table) {
            if (s.valid() && ready.is_ready(s.fd())) {
                handle_search_reply(s);
                ++handled;
            }
        }
    }
    return 0;
}

} // namespace swl
