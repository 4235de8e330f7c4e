#include "discovery/ping_engine.h"
#include "host/log.h"
#include "platform/last_error.h"

namespace swl {

namespace {

// Reads one datagram of a ready socket. True when the task has left flight.
bool receive_reply(ping_engine& engine, const ping_task& task) {
    uint8_t datagram[ping_receive_size] = {};
    uint32_t sender = 0;
    const long got = icmp_receive(task.socket, datagram, sizeof datagram, &sender);
    if (got < 0) {
        host_log("recvfrom error %d. Close socket %d.\n", last_error(), socket_number(task.socket));
        take_out_of_flight(engine, task.address);
        icmp_close(task.socket);
        return true;
    }
    if (got == 0) {
        host_log("recvfrom = 0\n");
        return false;
    }
    host_log("Received a ping reply in sock %d, from %x\n", socket_number(task.socket), sender);
    // Anything but this address's own echo reply leaves the task in flight.
    // The socket, connected to the address, knows the host's own end of it.
    if (sender != task.address ||
        match_ping_reply(engine, sender, datagram, static_cast<size_t>(got),
                         icmp_local_address(task.socket)) != 0)
        return false;
    host_log("Close socket %d\n", socket_number(task.socket));
    icmp_close(task.socket);
    return true;
}

} // namespace

int handle_ready_sockets(ping_engine& engine, icmp_read_set& ready, task_queue& snapshot) {
    // Deadlines are judged at the moment the wait ended, as readiness was,
    // however long the callbacks of this cycle take.
    const int64_t now = engine.elapsed_ms();
    const int64_t wait_ms = engine.pacing.wait_ms;
    int result = -1;
    ping_task task{};
    while (task_queue_pop(&snapshot, &task) == 0) {
        host_log("checking socket %d\n", socket_number(task.socket));
        bool ended = false;
        if (ready.is_ready(task.socket)) {
            host_log("socket %d is set\n", socket_number(task.socket));
            ended = receive_reply(engine, task);
            ready.clear(task.socket);
        } else {
            host_log("socket %d is not set\n", socket_number(task.socket));
        }
        if (!ended && now - int64_t{task.sent_ms} >= wait_ms &&
            task_timed_out(engine, task.address) < 0)
            host_log("Timeout. Close socket %d\n", socket_number(task.socket));
        result = 0;
    }
    return result;
}

} // namespace swl
