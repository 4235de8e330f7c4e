/*
 * Finds the ICMP header by socket kind, then extracts the identifier bytes and decides ownership.
 */
#include "discovery/read_echo_reply.h"

namespace swl {

namespace {

constexpr uint8_t echo_identifier_bytes[2] = {0x23, 0x01};

} // namespace

echo_reply_view read_echo_reply(icmp_kind kind, const uint8_t* datagram, size_t length) {
    echo_reply_view view{false, {0, 0}};
    if (!datagram || length < 1)
        return view;
    // The identifier sits 4 bytes into the ICMP message.
    size_t icmp = 0;
    if (kind == icmp_kind::raw) {
        // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and less than 5 is
        // refused.
        icmp = static_cast<size_t>(datagram[0] & 0x0f) * 4;
        if (icmp < 20)
            return view;
    }
    // A raw reply with a 20-byte IP header needs at least 28 bytes.
    if (length < icmp + 8)
        return view;
    view.seen[0] = static_cast<int8_t>(datagram[icmp + 4]);
    view.seen[1] = static_cast<int8_t>(datagram[icmp + 5]);
    view.ours = kind == icmp_kind::datagram || (datagram[icmp + 4] == echo_identifier_bytes[0] &&
                                                datagram[icmp + 5] == echo_identifier_bytes[1]);
    return view;
}

} // namespace swl
