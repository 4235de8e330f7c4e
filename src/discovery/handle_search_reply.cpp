#include "discovery/handle_search_reply.h"

#include <cstdint>

#include "discovery/report_search_dev.h"
#include "discovery/search_answer.h"
#include "host/log.h"
#include "platform/hw_address_lookup.h"
#include "platform/last_error.h"

namespace swl {

void handle_search_reply(udp_socket& socket) {
    // One datagram into a buffer that holds nothing of an earlier one.
    uint8_t datagram[search_answer_room] = {};
    uint32_t source = 0;
    set_last_error(0);
    const long received = socket.receive_from(datagram, sizeof datagram, &source);
    if (received <= 0) {
        host_log("%d\n", last_error());
        return;
    }

    // The address this socket is bound to: the host of a "VGX-" device.
    uint32_t local = 0;
    socket.local_address(&local);

    // Size rule, message shape and field rules; a datagram cut by the
    // buffer is never taken.
    search_dev dev{};
    const bool whole = size_t(received) <= sizeof datagram;
    const bool good = whole && decode_search_answer(datagram, size_t(received), &dev) == 0;

    // The sender's hardware address, for every datagram; zeros when it
    // cannot be resolved.
    uint8_t mac[6] = {};
    hw_address_lookup(source, mac);
    host_log("Mac_Address: %02X %02X %02X %02X %02X %02X\n", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    if (!good)
        return;

    finish_search_answer(&dev, source, local, mac);
    report_through(bcast_report_slot, &dev);
}

} // namespace swl
