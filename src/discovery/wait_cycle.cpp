/*
 * Runs one receive pass of a sweep. It gathers the in-flight requests from the ping tree under
 * ping_tree_lock, then waits on their sockets and the engine's wake signal with the lock released,
 * and hands the set and the gathered tasks to handle_ready_sockets. The result is 0 even when the
 * wait times out, and -1 when the queue cannot be made or the wait fails.
 */
#include <algorithm>

#include "discovery/ping_engine.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

namespace {

int32_t pending_count(ping_engine& engine) {
    std::lock_guard pending_guard(engine.pending_queue_lock);
    return engine.pending_task_queue ? engine.pending_task_queue->count : 0;
}

} // namespace

int wait_cycle(ping_engine& engine, double wait_s) {
    task_queue_ptr snapshot(task_queue_create(sizeof(ping_task)));
    if (!snapshot)
        return -1;
    {
        std::lock_guard tree_guard(engine.ping_tree_lock);
        if (tree_has_records(engine.ping_tree.get()))
            tree_walk(engine.ping_tree.get(), snapshot.get());
    }

    // The wait ends at the first request's deadline, at the sweep's limit, or
    // when the sender puts a new request in flight.
    const int64_t wait_ms = static_cast<int64_t>(wait_s * 1000);
    const int64_t now = engine.elapsed_ms();
    // With limit_ms 5000 and now 4990 this gives at most 11 ms, so a full wait ends at 5001, just
    // past the limit.
    int64_t timeout = std::min<int64_t>(wait_ms, engine.limit_ms + 1 - now);
    icmp_read_set set(engine.wake);
    for (const task_node* node = snapshot->head; node; node = node->next) {
        const auto* task = static_cast<const ping_task*>(node->element);
        set.add(task->socket);
        // A request sent at 200 with wait_ms 1000 has 300 ms left when now is 900.
        timeout = std::min<int64_t>(timeout, int64_t{task->sent_ms} + wait_ms - now);
    }
    host_log("processing_task_queue size=%d\n", snapshot->count);
    host_log("pending_task_queue size=%d\n", pending_count(engine));

    // An overdue request makes timeout negative; the floor of 0 turns that into no wait.
    const int ready = set.wait(static_cast<int>(std::max<int64_t>(timeout, 0)));
    if (ready < 0) {
        host_log("select error %d\n", last_error());
        return -1;
    }
    if (set.woken())
        engine.wake.drain();
    if (ready > 0)
        host_log("%d fds are set\n", ready);
    handle_ready_sockets(engine, set, *snapshot);
    return 0;
}

} // namespace swl
