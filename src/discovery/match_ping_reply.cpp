#include "discovery/ping_engine.h"
#include "host/log.h"

namespace swl {

namespace {

constexpr uint8_t echo_identifier_bytes[2] = {0x23, 0x01};

// The identifier sits 4 bytes into the ICMP message, after the IPv4 header
// and whatever options it carries. Fills seen with the two bytes found there.
bool carries_our_identifier(const uint8_t* datagram, size_t length, int8_t (&seen)[2]) {
    seen[0] = seen[1] = 0;
    if (length < 1)
        return false;
    const size_t icmp = static_cast<size_t>(datagram[0] & 0x0f) * 4;
    if (icmp < 20 || length < icmp + 8)
        return false;
    seen[0] = static_cast<int8_t>(datagram[icmp + 4]);
    seen[1] = static_cast<int8_t>(datagram[icmp + 5]);
    return datagram[icmp + 4] == echo_identifier_bytes[0] &&
           datagram[icmp + 5] == echo_identifier_bytes[1];
}

} // namespace

int match_ping_reply(ping_engine& engine, uint32_t sender, const uint8_t* datagram, size_t length) {
    int8_t seen[2];
    bool ours = false;
    {
        std::lock_guard tree_guard(engine.ping_tree_lock);
        ping_task stored{sender, 0, 0, 0};
        if (tree_find(engine.ping_tree.get(), &stored) != 0) {
            host_log("BUG:Received a ping reply but no record in the tree\n");
            return -1;
        }
        ours = carries_our_identifier(datagram, length, seen);
        if (ours && tree_delete(engine.ping_tree.get(), &sender) == 0)
            --engine.in_flight;
    }
    if (!ours) {
        host_log("Received a ping not sent from this procedure %d %d\n", seen[0], seen[1]);
        return 1;
    }
    if (const live_address_fn callback = live_address_callback.load())
        callback(sender, datagram, length);
    return 0;
}

} // namespace swl
