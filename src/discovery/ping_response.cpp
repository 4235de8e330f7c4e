// The response thread of a sweep: waits on the sockets in flight, reads and
// matches their replies, times requests out and queues them again, and ends
// the sweep when no task is left or the sweep's limit has passed.
#include <algorithm>
#include <ctime>

#include "discovery/ping_engine.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

void ping_engine::response_thread() {
    host_log("ping timeout = %d\n", pacing_.wait_ms / 1000);
    const long start_time = static_cast<long>(std::time(nullptr));

    while (sweep_has_work()) {
        const int result = wait_cycle();
        if (elapsed_ms() > limit_ms_) {
            host_log("Timeout! finish the thread!\n");
            break;
        }
        host_log("currentTime = %d, startTime = %d\n", static_cast<int>(std::time(nullptr)),
                 static_cast<int>(start_time));
        if (result != 0)
            break;
    }

    end_sweep();
    host_log("ping response thread is finished!\n");
    host_log_flush();
}

void ping_engine::end_sweep() {
    {
        std::lock_guard news_guard(news_lock_);
        done_.store(true);
    }
    news_.notify_all();
}

void ping_engine::requeue(const ping_task& task) {
    {
        std::lock_guard pending_guard(queue_lock_);
        task_queue_push(pending_.get(), &task);
    }
    {
        std::lock_guard news_guard(news_lock_);
        requeued_ = true;
    }
    news_.notify_all();
}

// One wait over the sockets in flight and the handling of what it found.
// 0 to go on, non-zero to end the response thread (the wait failed).
int ping_engine::wait_cycle() {
    task_queue_ptr snapshot(task_queue_create(sizeof(ping_task)));
    if (!snapshot)
        return -1;
    {
        std::lock_guard tree_guard(tree_lock_);
        if (tree_has_records(flight_.get()))
            tree_walk(flight_.get(), snapshot.get());
    }

    // The wait ends at the first request's deadline, at the sweep's limit, or
    // when the sender puts a new request in flight.
    const int64_t wait_ms = pacing_.wait_ms;
    const int64_t now = elapsed_ms();
    int64_t timeout = std::min<int64_t>(wait_ms, limit_ms_ + 1 - now);
    icmp_read_set set(response_wake_);
    for (const task_node* node = snapshot->head; node; node = node->next) {
        const auto* task = static_cast<const ping_task*>(node->element);
        set.add(task->socket);
        timeout = std::min<int64_t>(timeout, int64_t{task->sent_ms} + wait_ms - now);
    }
    host_log("processing_task_queue size=%d\n", snapshot->count);
    host_log("pending_task_queue size=%d\n", pending_count());

    const int ready = set.wait(static_cast<int>(std::max<int64_t>(timeout, 0)));
    if (ready < 0) {
        host_log("select error %d\n", last_error());
        return -1;
    }
    if (set.woken())
        response_wake_.drain();
    if (ready > 0)
        host_log("%d fds are set\n", ready);
    handle_ready_sockets(set, *snapshot);
    return 0;
}

// The snapshot's tasks one by one: a ready socket's datagram read, then the
// task's deadline judged at the moment the wait ended, as readiness was,
// however long the callbacks of this cycle take.
void ping_engine::handle_ready_sockets(icmp_read_set& ready, task_queue& snapshot) {
    const int64_t now = elapsed_ms();
    const int64_t wait_ms = pacing_.wait_ms;
    ping_task task{};
    while (task_queue_pop(&snapshot, &task) == 0) {
        host_log("checking socket %d\n", socket_number(task.socket));
        bool ended = false;
        if (ready.is_ready(task.socket)) {
            host_log("socket %d is set\n", socket_number(task.socket));
            ended = receive_reply(task);
            ready.clear(task.socket);
        } else {
            host_log("socket %d is not set\n", socket_number(task.socket));
        }
        if (!ended && now - int64_t{task.sent_ms} >= wait_ms && task_timed_out(task.address) < 0)
            host_log("Timeout. Close socket %d\n", socket_number(task.socket));
    }
}

// Reads one datagram of a ready socket. True when the task has left flight
// (its socket then closed).
bool ping_engine::receive_reply(const ping_task& task) {
    uint8_t datagram[ping_receive_size] = {};
    uint32_t sender = 0;
    icmp_socket_owner landed;
    const long got = icmp_receive(task.socket, datagram, sizeof datagram, &sender);
    if (got < 0) {
        host_log("recvfrom error %d. Close socket %d.\n", last_error(), socket_number(task.socket));
        take_out_of_flight(task.address, landed);
        return true;
    }
    if (got == 0) {
        host_log("recvfrom = 0\n");
        return false;
    }
    host_log("Received a ping reply in sock %d, from %x\n", socket_number(task.socket), sender);
    // Anything but this address's own echo reply leaves the task in flight.
    // The socket, connected to the address, knows the host's own end of it.
    if (sender != task.address || match_reply(sender, datagram, static_cast<size_t>(got),
                                              icmp_local_address(task.socket), landed) != 0)
        return false;
    host_log("Close socket %d\n", socket_number(task.socket));
    return true;
}

int ping_engine::retry_task(ping_task task) {
    icmp_socket_owner landed;
    if (task.retry >= pacing_.tries - 1) {
        take_out_of_flight(task.address, landed);
        landed.close();
        host_log("%x ping retry = %d. Finish task\n", task.address, task.retry);
        return -1;
    }
    // The tree lock is released before the queue's is taken, so the two are
    // never nested here in the opposite order to the sender's.
    if (!take_out_of_flight(task.address, landed))
        return 1;
    landed.close();
    task.socket = no_socket;
    ++task.retry;
    host_log("%x ping retry = %d\n", task.address, task.retry);
    requeue(task);
    return 0;
}

} // namespace swl
