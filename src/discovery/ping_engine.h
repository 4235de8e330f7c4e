// The ping sweep: which addresses of a list answer an ICMP echo request.
// A sender thread paces the requests, a response thread matches replies,
// times requests out and queues them again; the caller waits for both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "containers/record_tree.h"
#include "containers/task_queue.h"
#include "platform/raw_icmp_socket.h"

namespace swl {

constexpr int32_t ping_max_in_flight = 64; // one wait watches this many sockets
constexpr int ping_send_gap_ms = 16;       // between two requests
constexpr int ping_sender_pass_ms = 500;   // between two looks at the pending queue
constexpr int ping_cycle_wait_s = 6;       // a request's wait for its reply
constexpr int32_t ping_last_retry = 4;     // five requests per address
constexpr int ping_sweep_limit_s = 180;
constexpr size_t ping_receive_size = 1024;
constexpr size_t ping_request_size = 24;

// One address of the sweep, copied by value into the tree and the queues.
// A socket is open only while the task's request is in flight (no_socket while it
// is pending), so a list of any length needs at most 64 descriptors.
struct ping_task {
    uint32_t address; // network byte order; the tree's key
    socket_handle socket;
    int32_t retry;    // requests made before the current one
    uint32_t sent_ms; // when the current request left, since the sweep began
};
static_assert(sizeof(ping_task) == (sizeof(socket_handle) == 4 ? 16 : 24));
static_assert(offsetof(ping_task, address) == 0);

// Called on the response thread, no lock held, for each address whose own
// echo reply arrived; the datagram starts with its IPv4 header.
using live_address_fn = void (*)(uint32_t address, const uint8_t* datagram, size_t length);

// The limit in force, ping_sweep_limit_s unless a test shortened it.
int ping_sweep_limit();
// Test hook: the limit of the sweeps that start from now on (0 restores
// ping_sweep_limit_s). Not exported from the shared library.
void ping_sweep_limit_for_test(int seconds);

// Slots that keep their last values after a sweep.
extern std::atomic<live_address_fn> live_address_callback;
extern std::atomic<double> cycle_wait;

// The state of one sweep. Lock order: pending_queue_lock before ping_tree_lock.
struct ping_engine {
    std::mutex ping_tree_lock;
    tree_ptr ping_tree;    // tasks whose request is in flight
    int32_t in_flight = 0; // guarded by ping_tree_lock

    std::mutex pending_queue_lock;
    task_queue_ptr pending_task_queue; // tasks waiting to be sent, first in first out

    std::atomic<bool> sweep_done{false};
    std::mutex done_lock; // with done_signal, ends the sender's pause early
    std::condition_variable done_signal;

    wake_event wake; // the sender's word to the response thread: a task went in flight
    const int64_t limit_ms = int64_t{ping_sweep_limit()} * 1000;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    uint32_t elapsed_ms() const {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
    }
};

// Only one sweep runs in the process at a time: a second one is refused
// without touching the first one's state.
class sweep_claim {
  public:
    sweep_claim();
    ~sweep_claim();
    sweep_claim(const sweep_claim&) = delete;
    sweep_claim& operator=(const sweep_claim&) = delete;
    bool held() const { return held_; }

  private:
    bool held_;
};

// Probes the dotted IPv4 texts. 0 when the sweep is over; -1 when the claim
// is not held or the sweep could not be set up. ping_wait has no effect: a
// request always waits ping_cycle_wait_s.
int ip_search_devices(const sweep_claim& claim, const char* const* texts, int32_t count,
                      int ping_wait, live_address_fn on_live);

void ping_sender_thread(ping_engine& engine, const uint32_t* addresses, size_t count);
void ping_response_thread(ping_engine& engine);

// The echo request of retry + 1 into out.
void build_echo_request(uint8_t (&out)[ping_request_size], int32_t retry);
// Sends the task's request on its open socket and puts it in flight; the
// send's result, or -1 when it could not be put in flight (its socket is
// then closed).
long send_ping(ping_engine& engine, ping_task task);
// 0 to go on, non-zero to end the response thread (the wait failed).
int wait_cycle(ping_engine& engine, double wait_s);
int handle_ready_sockets(ping_engine& engine, icmp_read_set& ready, task_queue& snapshot);
// For a request whose wait is over: 0 when the task is not in flight, else
// retry_task's result.
int task_timed_out(ping_engine& engine, uint32_t address);
// Takes the task out of flight and closes its socket; queues it again, or
// gives it up after its fifth request (-1). 0 taken out, 1 not in flight.
int retry_task(ping_engine& engine, ping_task task);

// Takes the address's task out of ping_tree under ping_tree_lock and lowers
// in_flight only when a task was really there: 0 taken out, 1 not there.
int take_out_of_flight(ping_engine& engine, uint32_t address);
// 0 when the datagram is the task's own echo reply (the task then leaves
// flight and the live-address callback has run), 1 when it is not ours (the
// task stays in flight), -1 when no task has that address.
int match_ping_reply(ping_engine& engine, uint32_t sender, const uint8_t* datagram, size_t length);

} // namespace swl
