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

// An opened socket, or why none was: both kinds refused with these errors.
struct icmp_open {
    socket_handle fd;
    bool not_permitted;
    int raw_error;
    int datagram_error;
};

// Nothing can be probed: says why, and what would allow it, in one line.
void log_not_permitted(const icmp_open& o) {
    const icmp_permission p = icmp_permission_now();
    host_log("\nNothing probed: raw ICMP sockets need CAP_NET_RAW (errno %d) and ICMP datagram "
             "sockets need group %u inside net.ipv4.ping_group_range, now \"%s\" (errno %d); "
             "allow one: sysctl -w net.ipv4.ping_group_range=\"%u %u\", or give the program "
             "cap_net_raw\n",
             o.raw_error, p.group, p.group_range, o.datagram_error, p.group, p.group);
}

// A socket of the sweep's kind. When raw sockets are refused, the sweep
// turns to datagram sockets for good.
icmp_open open_icmp_socket(ping_engine& engine) {
    if (engine.kind.load() == icmp_kind::datagram)
        return {datagram_icmp_open(), false, 0, 0};
    const socket_handle fd = raw_icmp_open();
    if (fd != no_socket || !icmp_open_refused(last_error()))
        return {fd, false, 0, 0};
    const int raw_error = last_error();
    const socket_handle dgram = datagram_icmp_open();
    if (dgram == no_socket)
        return {no_socket, icmp_open_refused(last_error()), raw_error, last_error()};
    host_log("Raw ICMP sockets refused (errno %d): the sweep uses ICMP datagram sockets\n",
             raw_error);
    engine.kind.store(icmp_kind::datagram);
    return {dgram, false, 0, 0};
}

// Opens the task's socket and sends its request. Running out of descriptors
// while requests of ours are in flight only delays the task until they end.
open_result open_and_send(ping_engine& engine, ping_task task) {
    const icmp_open opened = open_icmp_socket(engine);
    const socket_handle fd = opened.fd;
    if (fd == no_socket) {
        if (icmp_out_of_descriptors(last_error()) && in_flight_now(engine) > 0)
            return open_result::wait_for_slot;
        host_log("Socket error. Cannot create socket.");
        if (opened.not_permitted)
            log_not_permitted(opened);
        return open_result::refused;
    }
    host_log("Socket %d is opened for %d\n", socket_number(fd), static_cast<int32_t>(task.address));
    task.socket = fd;
    if (icmp_connect(fd, task.address) != 0) {
        // No way to this address: the task leaves the sweep, the others go on.
        host_log("Ping error. Close socket. Errno=%d %d\n", last_error(), socket_number(fd));
        icmp_close(fd);
        return open_result::left;
    }
    return send_ping(engine, task) < 0 ? open_result::left : open_result::sent;
}

// One look at the pending queue: sends while fewer than 64 requests are in
// flight. The queue stays locked across each send and its insertion into the
// tree, so no task is ever seen in neither place.
void send_pending_batch(ping_engine& engine, bool& refused,
                        std::chrono::steady_clock::time_point& next_send) {
    std::unique_lock pending_guard(engine.pending_queue_lock);
    bool dropped = false;
    while (!engine.sweep_done.load()) {
        if (!refused && in_flight_now(engine) >= ping_max_in_flight)
            break;
        // Requests leave at least ping_send_gap_ms apart, counted from the
        // start of the one before, so the send's own time is not added.
        if (!refused && std::chrono::steady_clock::now() < next_send) {
            if (!queue_has_tasks(engine.pending_task_queue.get()))
                break;
            pending_guard.unlock();
            std::this_thread::sleep_until(next_send);
            pending_guard.lock();
            continue;
        }
        ping_task task{};
        if (task_queue_pop(engine.pending_task_queue.get(), &task) != 0)
            break;
        if (refused) { // no more sockets: the task leaves the sweep
            dropped = true;
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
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
        next_send = started + std::chrono::milliseconds(ping_send_gap_ms);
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
    std::chrono::steady_clock::time_point next_send{};
    while (!engine.sweep_done.load()) {
        send_pending_batch(engine, refused, next_send);
        std::unique_lock done_guard(engine.done_lock);
        engine.done_signal.wait_for(done_guard, std::chrono::milliseconds(ping_sender_pass_ms),
                                    [&] { return engine.sweep_done.load() || engine.requeued; });
        engine.requeued = false;
    }
    response.join();
}

} // namespace swl
