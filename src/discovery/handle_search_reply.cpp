#include "discovery/handle_search_reply.h"

#include <cstdint>

#include "discovery/search_answer.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

void handle_search_reply(udp_socket& socket, search_lookups& lookups, answered_senders* answered,
                         size_t slot) {
    // One datagram into a buffer that holds nothing of an earlier one.
    uint8_t datagram[search_answer_room] = {};
    uint32_t source = 0;
    set_last_error(0);
    const long received = socket.receive_from(datagram, sizeof datagram, &source);
    if (received <= 0) {
        host_log("%d\n", last_error());
        return;
    }

    // Size rule, message shape and field rules, before anything of the
    // datagram is used; a datagram cut by the buffer is never taken.
    search_dev dev{};
    if (size_t(received) > sizeof datagram ||
        decode_search_answer(datagram, size_t(received), &dev) != 0)
        return;
    if (answered && !answered->first(slot, source))
        return;

    // The address this socket is bound to: the host of a "VGX-" device.
    uint32_t local = 0;
    socket.local_address(&local);
    const uint8_t unknown_yet[6] = {};
    finish_search_answer(&dev, source, local, unknown_yet);
    lookups.add(dev);
}

} // namespace swl
