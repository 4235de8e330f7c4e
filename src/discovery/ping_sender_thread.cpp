#include <system_error>
#include <thread>

#include "discovery/ping_engine.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

namespace {

int32_t in_flight_now(ping_engine& engine) {
    std::lock_guard tree_guard(engine.ping_tree_lock);
    return engine.in_flight;
}

// left: the task left the sweep without going in flight.
enum class open_result { sent, left, wait_for_slot, refused };

// Opens the task's socket and sends its request. Running out of descriptors
// while requests of ours are in flight only delays the task until they end.
open_result open_and_send(ping_engine& engine, ping_task task) {
    const socket_handle fd = raw_icmp_open();
    if (fd == no_socket) {
        if (raw_icmp_out_of_descriptors(last_error()) && in_flight_now(engine) > 0)
            return open_result::wait_for_slot;
        host_log("Socket error. Cannot create socket.");
        return open_result::refused;
    }
    host_log("Socket %d is opened for %d\n", socket_number(fd), static_cast<int32_t>(task.address));
    task.socket = fd;
    if (raw_icmp_connect(fd, task.address) != 0) {
        // No way to this address: the task leaves the sweep, the others go on.
        host_log("Ping error. Close socket. Errno=%d %d\n", last_error(), socket_number(fd));
        raw_icmp_close(fd);
        return open_result::left;
    }
    return send_ping(engine, task) < 0 ? open_result::left : open_result::sent;
}

// One look at the pending queue: sends while fewer than 64 requests are in
// flight. The queue stays locked across each send and its insertion into the
// tree, so no task is ever seen in neither place.
void send_pending_batch(ping_engine& engine, bool& refused) {
    std::unique_lock pending_guard(engine.pending_queue_lock);
    bool dropped = false;
    while (!engine.sweep_done.load()) {
        if (!refused && in_flight_now(engine) >= ping_max_in_flight)
            break;
        ping_task task{};
        if (task_queue_pop(engine.pending_task_queue.get(), &task) != 0)
            break;
        if (refused) { // no more sockets: the task leaves the sweep
            dropped = true;
            continue;
        }
        const open_result r = open_and_send(engine, task);
        if (r == open_result::wait_for_slot) {
            task_queue_push(engine.pending_task_queue.get(), &task);
            break;
        }
        if (r == open_result::refused) {
            refused = true;
            dropped = true;
            continue;
        }
        // The response thread may be waiting for this task; it must look again.
        if (r == open_result::left)
            dropped = true;
        pending_guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ping_send_gap_ms));
        pending_guard.lock();
    }
    if (dropped)
        engine.wake.signal();
}

} // namespace

void ping_sender_thread(ping_engine& engine, const uint32_t* addresses, size_t count) {
    engine.sweep_done.store(false);
    {
        std::lock_guard pending_guard(engine.pending_queue_lock);
        for (size_t i = 0; i < count; ++i) {
            const ping_task task{addresses[i], no_socket, 0, 0};
            task_queue_push(engine.pending_task_queue.get(), &task);
        }
    }

    std::thread response;
    try {
        response = std::thread(ping_response_thread, std::ref(engine));
    } catch (const std::system_error&) {
        host_log("ping response thread cannot start\n");
        engine.sweep_done.store(true);
        return;
    }

    bool refused = false;
    while (!engine.sweep_done.load()) {
        send_pending_batch(engine, refused);
        std::unique_lock done_guard(engine.done_lock);
        engine.done_signal.wait_for(done_guard, std::chrono::milliseconds(ping_sender_pass_ms),
                                    [&] { return engine.sweep_done.load(); });
    }
    response.join();
}

} // namespace swl
