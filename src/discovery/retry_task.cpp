#include "discovery/ping_engine.h"
#include "host/log.h"

namespace swl {

int take_out_of_flight(ping_engine& engine, uint32_t address) {
    std::lock_guard tree_guard(engine.ping_tree_lock);
    const int r = tree_delete(engine.ping_tree.get(), &address);
    if (r == 0)
        --engine.in_flight;
    return r;
}

int retry_task(ping_engine& engine, ping_task task) {
    if (task.retry >= engine.pacing.tries - 1) {
        if (take_out_of_flight(engine, task.address) == 0)
            icmp_close(task.socket);
        host_log("%x ping retry = %d. Finish task\n", task.address, task.retry);
        return -1;
    }
    // The tree lock is released before the queue's is taken, so the two are
    // never nested here in the opposite order to the sender's.
    const int r = take_out_of_flight(engine, task.address);
    if (r != 0)
        return r;
    icmp_close(task.socket);
    task.socket = no_socket;
    ++task.retry;
    host_log("%x ping retry = %d\n", task.address, task.retry);
    {
        std::lock_guard pending_guard(engine.pending_queue_lock);
        task_queue_push(engine.pending_task_queue.get(), &task);
    }
    {
        std::lock_guard done_guard(engine.done_lock);
        engine.requeued = true;
    }
    engine.done_signal.notify_all();
    return r;
}

} // namespace swl
