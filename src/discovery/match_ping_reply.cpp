/*
 * Decides whether a datagram answers a request in flight; a match takes the address out of the
 * tree and passes it to the query pool, once the tree lock is released.
 */
#include "discovery/ping_engine.h"
#include "host/log.h"

namespace swl {

int match_ping_reply(ping_engine& engine, uint32_t sender, const uint8_t* datagram, size_t length,
                     uint32_t host_address) {
    echo_reply_view reply{};
    {
        std::lock_guard tree_guard(engine.ping_tree_lock);
        ping_task stored{sender, 0, 0, 0};
        if (tree_find(engine.ping_tree.get(), &stored) != 0) {
            host_log("BUG:Received a ping reply but no record in the tree\n");
            return -1;
        }
        reply = read_echo_reply(engine.kind.load(), datagram, length);
        // The count drops only if a record was really deleted, so it stays equal to the tree's
        // size.
        if (reply.ours && tree_delete(engine.ping_tree.get(), &sender) == 0)
            --engine.in_flight;
    }
    if (!reply.ours) {
        host_log("Received a ping not sent from this procedure %d %d\n", reply.seen[0],
                 reply.seen[1]);
        return 1;
    }
    engine.queries.submit({sender, host_address});
    return 0;
}

} // namespace swl
