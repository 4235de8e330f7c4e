// The engine of one ping sweep. Three kinds of thread share it:
//   - the sender paces the requests: it takes a task from the pending queue,
//     opens its socket, sends, and puts the task in flight;
//   - the response thread waits on the sockets in flight, matches replies,
//     times requests out and queues them again, and ends the sweep;
//   - the query pool's threads run the work of each live address.
// The caller's thread (ip_search_devices) builds the engine, starts the
// sender (which starts the response thread), and once both have ended closes
// what is still in flight and waits for the pool.
//
// Where a task is: in the pending queue (no socket open), in the in-flight
// tree (its socket open), or out of the sweep. The in-flight tree owns every
// open socket of the sweep: a socket goes in with put_in_flight, which takes
// its owner, and comes out only with take_out_of_flight or match_reply,
// which hand the owner back. Pending tasks hold no socket, so a list of any
// length needs at most ping_max_in_flight descriptors.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "containers/record_tree.h"
#include "containers/task_queue.h"
#include "discovery/ip_search_devices.h"
#include "discovery/query_pool.h"
#include "discovery/read_echo_reply.h"
#include "platform/icmp_socket.h"

namespace swl {

constexpr size_t ping_receive_size = 1024;
constexpr size_t ping_request_size = 24;

// One address of the sweep, copied byte for byte into the tree and the
// queues. socket is a copy of the handle the in-flight tree owns while the
// task is in flight, and no_socket while it is pending.
struct ping_task {
    uint32_t address; // network byte order; the tree's key
    socket_handle socket;
    int32_t retry;    // requests made before the current one
    uint32_t sent_ms; // when the current request left, since the sweep began
};
static_assert(sizeof(ping_task) == (sizeof(socket_handle) == 4 ? 16 : 24));
static_assert(offsetof(ping_task, address) == 0);

// The echo request of retry + 1 into out.
void build_echo_request(uint8_t (&out)[ping_request_size], int32_t retry);

// The one owner of an ICMP socket outside the in-flight tree: closes it
// unless it was handed on.
class icmp_socket_owner {
  public:
    icmp_socket_owner() = default;
    explicit icmp_socket_owner(socket_handle s) : s_(s) {}
    ~icmp_socket_owner() { close(); }
    icmp_socket_owner(icmp_socket_owner&& other) noexcept : s_(other.release()) {}
    icmp_socket_owner& operator=(icmp_socket_owner&& other) noexcept {
        if (this != &other) {
            close();
            s_ = other.release();
        }
        return *this;
    }
    icmp_socket_owner(const icmp_socket_owner&) = delete;
    icmp_socket_owner& operator=(const icmp_socket_owner&) = delete;

    socket_handle get() const { return s_; }
    socket_handle release() {
        const socket_handle s = s_;
        s_ = no_socket;
        return s;
    }
    void close() {
        if (s_ != no_socket)
            icmp_close(release());
    }

  private:
    socket_handle s_ = no_socket;
};

class ping_engine {
  public:
    // Nothing is started: run() does that. Check ready().
    ping_engine(const sweep_hooks& hooks, const sweep_pacing& pacing);
    ping_engine(const ping_engine&) = delete;
    ping_engine& operator=(const ping_engine&) = delete;

    // The containers and the wake event were made.
    bool ready() const;

    // The caller's thread: probes the addresses (each once) and returns when
    // the sweep is over and every live address's work has ended. 0, or -1
    // when the sender thread cannot start.
    int run(const uint32_t* addresses, size_t count);

    // For the live-address callback, on a thread of the pool.
    const sweep_hooks& hooks() const { return hooks_; }
    // Hands a record of this sweep to its report hook, never two at once.
    void report(const search_dev* dev);

    // The steps the threads below are made of, for tests that drive them
    // one at a time without threads or sockets.

    // The sender's hand-over: records when the task's request left and puts
    // it in flight, the tree taking over its socket. False (the socket then
    // closed) when the tree cannot hold it.
    bool put_in_flight(ping_task task, icmp_socket_owner socket);
    // The response thread's: takes the address's task out of flight and
    // hands its socket's owner to *landed. False when no task of that address
    // is in flight.
    bool take_out_of_flight(uint32_t address, icmp_socket_owner& landed);
    // 0 when the datagram is the task's own echo reply (the task then leaves
    // flight, its socket's owner goes to landed, and its live address is
    // queued for the pool), 1 when it is not ours (the task stays in flight),
    // -1 when no task has that address.
    int match_reply(uint32_t sender, const uint8_t* datagram, size_t length, uint32_t host_address,
                    icmp_socket_owner& landed);
    // For a request whose wait is over: 0 when the task is not in flight,
    // else retry_task's result.
    int task_timed_out(uint32_t address);
    // The next pending task into task: false when none is queued.
    bool take_pending(ping_task& task);
    int32_t in_flight_count();
    bool is_in_flight(uint32_t address);
    // Datagram sockets from now on (the raw kind was refused).
    void turn_to_datagram() { kind_.store(icmp_kind::datagram); }
    // Queues an address's work for the pool; finish_queries waits for all.
    void live_address_found(live_address live) { queries_.submit(live); }
    void finish_queries() { queries_.finish(); }

  private:
    struct icmp_open;
    enum class open_result { sent, left, wait_for_slot, refused };

    // The sender thread (ping_sender.cpp).
    void sender_thread(const uint32_t* addresses, size_t count);
    void send_pending_batch(bool& refused, std::chrono::steady_clock::time_point& next_send);
    open_result open_and_send(ping_task task);
    icmp_open open_icmp_socket();
    long send_ping(ping_task task, icmp_socket_owner socket);
    // Waits at most ping_sender_pass_ms for news: the sweep's end, or a
    // task queued again.
    void pause_sender();

    // The response thread (ping_response.cpp).
    void response_thread();
    int wait_cycle();
    void handle_ready_sockets(icmp_read_set& ready, task_queue& snapshot);
    bool receive_reply(const ping_task& task);
    // Takes the task out of flight and closes its socket; queues it again,
    // or gives it up after its last request (-1). 0 taken out, 1 not in
    // flight.
    int retry_task(ping_task task);
    // Tells the sender: the sweep is over.
    void end_sweep();
    // Tells the sender: a task waits in the pending queue again.
    void requeue(const ping_task& task);

    // Either thread (ping_engine.cpp).
    bool sweep_has_work();
    int32_t pending_count();
    void close_in_flight_sockets();
    uint32_t elapsed_ms() const;
    static void run_live_address(void* engine, live_address live);

    // Set by the constructor, read by every thread.
    const sweep_hooks hooks_;
    const sweep_pacing pacing_;
    const int64_t limit_ms_;
    const std::chrono::steady_clock::time_point start_;

    // Raw until the first raw socket is refused, datagram from then on.
    // Written by the sender before the request goes in flight, read by the
    // response thread when it reads the reply.
    std::atomic<icmp_kind> kind_{icmp_kind::raw};

    // Lock order: queue_lock_ before tree_lock_ (the sender holds the queue
    // across each send and its insertion into the tree, so no task is ever
    // seen in neither place). No other lock of the engine's is taken under
    // either.
    std::mutex queue_lock_;
    // Filled by the sender at the start, taken by the sender, refilled by the
    // response thread's retries. Guarded by queue_lock_.
    task_queue_ptr pending_;

    std::mutex tree_lock_;
    // Inserted by the sender, taken out by the response thread, and emptied
    // by the caller's thread once both have ended. Guarded by tree_lock_.
    tree_ptr flight_;
    int32_t in_flight_ = 0; // guarded by tree_lock_

    // The sender's pause: set by the response thread, read by the sender.
    std::atomic<bool> done_{false};
    std::mutex news_lock_;
    std::condition_variable news_;
    bool requeued_ = false; // guarded by news_lock_

    // The sender's word to the response thread: a task went in flight, or
    // one the response thread may be waiting for left the sweep.
    wake_event response_wake_;

    // The work of each live address runs here; records leave one at a time
    // under report_lock_, on the pool's threads.
    std::mutex report_lock_;
    query_pool queries_{run_live_address, this}; // last: its jobs use the members above
};

} // namespace swl
