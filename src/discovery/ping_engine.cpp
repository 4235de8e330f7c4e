#include "discovery/ping_engine.h"

#include <system_error>
#include <thread>

#include "host/log.h"

namespace swl {

ping_engine::ping_engine(const sweep_hooks& hooks, const sweep_pacing& pacing)
    : hooks_(hooks), pacing_(pacing), limit_ms_(int64_t{ping_sweep_limit()} * 1000),
      start_(std::chrono::steady_clock::now()), pending_(task_queue_create(sizeof(ping_task))),
      flight_(tree_create(sizeof(ping_task), compare_u32_key)) {}

bool ping_engine::ready() const {
    return flight_ && pending_ && response_wake_.valid();
}

int ping_engine::run(const uint32_t* addresses, size_t count) {
    try {
        std::thread sender(&ping_engine::sender_thread, this, addresses, count);
        sender.join();
    } catch (const std::system_error&) {
        return -1;
    }
    close_in_flight_sockets();
    // Live addresses still queued at the limit get their work all the same.
    finish_queries();
    return 0;
}

void ping_engine::report(const search_dev* dev) {
    std::lock_guard guard(report_lock_);
    if (hooks_.report)
        hooks_.report(dev);
}

void ping_engine::run_live_address(void* engine, live_address live) {
    auto& e = *static_cast<ping_engine*>(engine);
    if (const live_address_fn callback = e.hooks_.live_address_callback)
        callback(e, live.address, live.host_address);
}

uint32_t ping_engine::elapsed_ms() const {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count());
}

bool ping_engine::put_in_flight(ping_task task, icmp_socket_owner socket) {
    task.socket = socket.get();
    task.sent_ms = elapsed_ms();
    {
        std::lock_guard tree_guard(tree_lock_);
        if (tree_insert(flight_.get(), &task) != 0)
            return false; // the socket closes with its owner
        socket.release();
        ++in_flight_;
    }
    response_wake_.signal();
    return true;
}

bool ping_engine::take_out_of_flight(uint32_t address, icmp_socket_owner& landed) {
    ping_task stored{address, 0, 0, 0};
    std::lock_guard tree_guard(tree_lock_);
    if (tree_find(flight_.get(), &stored) != 0 || tree_delete(flight_.get(), &address) != 0)
        return false;
    --in_flight_;
    landed = icmp_socket_owner(stored.socket);
    return true;
}

int ping_engine::match_reply(uint32_t sender, const uint8_t* datagram, size_t length,
                             uint32_t host_address, icmp_socket_owner& landed) {
    echo_reply_view reply{};
    {
        std::lock_guard tree_guard(tree_lock_);
        ping_task stored{sender, 0, 0, 0};
        if (tree_find(flight_.get(), &stored) != 0) {
            host_log("BUG:Received a ping reply but no record in the tree\n");
            return -1;
        }
        reply = read_echo_reply(kind_.load(), datagram, length);
        if (reply.ours && tree_delete(flight_.get(), &sender) == 0) {
            --in_flight_;
            landed = icmp_socket_owner(stored.socket);
        }
    }
    if (!reply.ours) {
        host_log("Received a ping not sent from this procedure %d %d\n", reply.seen[0],
                 reply.seen[1]);
        return 1;
    }
    live_address_found({sender, host_address});
    return 0;
}

int ping_engine::task_timed_out(uint32_t address) {
    ping_task stored{address, 0, 0, 0};
    {
        std::lock_guard tree_guard(tree_lock_);
        if (tree_find(flight_.get(), &stored) != 0)
            return 0;
    }
    return retry_task(stored);
}

bool ping_engine::take_pending(ping_task& task) {
    std::lock_guard pending_guard(queue_lock_);
    return task_queue_pop(pending_.get(), &task) == 0;
}

int32_t ping_engine::in_flight_count() {
    std::lock_guard tree_guard(tree_lock_);
    return in_flight_;
}

bool ping_engine::is_in_flight(uint32_t address) {
    ping_task key{address, 0, 0, 0};
    std::lock_guard tree_guard(tree_lock_);
    return tree_find(flight_.get(), &key) == 0;
}

// Read under both locks, in their order, so a task moving from the queue to
// the tree is never missed.
bool ping_engine::sweep_has_work() {
    std::lock_guard pending_guard(queue_lock_);
    std::lock_guard tree_guard(tree_lock_);
    return tree_has_records(flight_.get()) || queue_has_tasks(pending_.get());
}

int32_t ping_engine::pending_count() {
    std::lock_guard pending_guard(queue_lock_);
    return pending_ ? pending_->count : 0;
}

// The caller's thread, once the sender and the response thread have ended:
// whatever is still in flight; pending tasks hold no socket.
void ping_engine::close_in_flight_sockets() {
    std::lock_guard tree_guard(tree_lock_);
    if (!tree_has_records(flight_.get()))
        return;
    task_queue_ptr left(task_queue_create(sizeof(ping_task)));
    if (!left || tree_walk(flight_.get(), left.get()) != 0)
        return;
    ping_task task{};
    while (task_queue_pop(left.get(), &task) == 0)
        icmp_close(task.socket);
}

} // namespace swl
