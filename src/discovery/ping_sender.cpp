// The sender thread of a sweep: queues every address, starts the response
// thread, then sends the pending requests at their pace until the response
// thread ends the sweep.
#include <system_error>
#include <thread>

#include "discovery/ping_engine.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

// An opened socket, or why none was: both kinds refused with these errors.
struct ping_engine::icmp_open {
    socket_handle fd;
    bool not_permitted;
    int raw_error;
    int datagram_error;
};

namespace {

// Nothing can be probed: says why, and what would allow it, in one line.
void log_not_permitted(int raw_error, int datagram_error) {
    const icmp_permission p = icmp_permission_now();
    host_log("\nNothing probed: raw ICMP sockets need CAP_NET_RAW (errno %d) and ICMP datagram "
             "sockets need group %u inside net.ipv4.ping_group_range, now \"%s\" (errno %d); "
             "allow one: sysctl -w net.ipv4.ping_group_range=\"%u %u\", or give the program "
             "cap_net_raw\n",
             raw_error, p.group, p.group_range, datagram_error, p.group, p.group);
}

} // namespace

void ping_engine::sender_thread(const uint32_t* addresses, size_t count) {
    {
        std::lock_guard pending_guard(queue_lock_);
        for (size_t i = 0; i < count; ++i) {
            const ping_task task{addresses[i], no_socket, 0, 0};
            task_queue_push(pending_.get(), &task);
        }
    }

    std::thread response;
    try {
        response = std::thread(&ping_engine::response_thread, this);
    } catch (const std::system_error&) {
        host_log("ping response thread cannot start\n");
        done_.store(true);
        return;
    }

    // The sender's own: whether sockets ran out for good, and when the next
    // request may leave.
    bool refused = false;
    std::chrono::steady_clock::time_point next_send{};
    while (!done_.load()) {
        send_pending_batch(refused, next_send);
        pause_sender();
    }
    response.join();
}

void ping_engine::pause_sender() {
    std::unique_lock news_guard(news_lock_);
    news_.wait_for(news_guard, std::chrono::milliseconds(ping_sender_pass_ms),
                   [&] { return done_.load() || requeued_; });
    requeued_ = false;
}

// One look at the pending queue: sends while fewer than 64 requests are in
// flight. The queue stays locked across each send and its insertion into the
// tree, so no task is ever seen in neither place.
void ping_engine::send_pending_batch(bool& refused,
                                     std::chrono::steady_clock::time_point& next_send) {
    std::unique_lock pending_guard(queue_lock_);
    bool dropped = false;
    while (!done_.load()) {
        if (!refused && in_flight_count() >= ping_max_in_flight)
            break;
        // Requests leave at least ping_send_gap_ms apart, counted from the
        // start of the one before, so the send's own time is not added.
        if (!refused && std::chrono::steady_clock::now() < next_send) {
            if (!queue_has_tasks(pending_.get()))
                break;
            pending_guard.unlock();
            std::this_thread::sleep_until(next_send);
            pending_guard.lock();
            continue;
        }
        ping_task task{};
        if (task_queue_pop(pending_.get(), &task) != 0)
            break;
        if (refused) { // no more sockets: the task leaves the sweep
            dropped = true;
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        const open_result r = open_and_send(task);
        if (r == open_result::wait_for_slot) {
            task_queue_push(pending_.get(), &task);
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
        response_wake_.signal();
}

// A socket of the sweep's kind. When raw sockets are refused, the sweep
// turns to datagram sockets for good.
ping_engine::icmp_open ping_engine::open_icmp_socket() {
    if (kind_.load() == icmp_kind::datagram)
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
    turn_to_datagram();
    return {dgram, false, 0, 0};
}

// Opens the task's socket and sends its request. Running out of descriptors
// while requests of ours are in flight only delays the task until they end.
ping_engine::open_result ping_engine::open_and_send(ping_task task) {
    const icmp_open opened = open_icmp_socket();
    if (opened.fd == no_socket) {
        if (icmp_out_of_descriptors(last_error()) && in_flight_count() > 0)
            return open_result::wait_for_slot;
        host_log("Socket error. Cannot create socket.");
        if (opened.not_permitted)
            log_not_permitted(opened.raw_error, opened.datagram_error);
        return open_result::refused;
    }
    icmp_socket_owner socket(opened.fd);
    host_log("Socket %d is opened for %d\n", socket_number(socket.get()),
             static_cast<int32_t>(task.address));
    if (icmp_connect(socket.get(), task.address) != 0) {
        // No way to this address: the task leaves the sweep, the others go on.
        host_log("Ping error. Close socket. Errno=%d %d\n", last_error(),
                 socket_number(socket.get()));
        return open_result::left;
    }
    return send_ping(task, std::move(socket)) < 0 ? open_result::left : open_result::sent;
}

// Sends the task's request on its open socket and puts it in flight; the
// send's result, or -1 when it could not be put in flight. The socket is
// closed unless the in-flight tree took it.
long ping_engine::send_ping(ping_task task, icmp_socket_owner socket) {
    uint8_t request[ping_request_size];
    build_echo_request(request, task.retry);

    host_log("Ping %x from socket %d\n", task.address, socket_number(socket.get()));
    const long sent = icmp_send(socket.get(), request, sizeof request, pacing_.wait_ms);
    if (sent < 0) {
        // Never in flight: the response thread never watches this socket.
        host_log("Ping error. Close socket. Errno=%d %d\n", last_error(),
                 socket_number(socket.get()));
        return sent;
    }
    return put_in_flight(task, std::move(socket)) ? sent : -1;
}

} // namespace swl
