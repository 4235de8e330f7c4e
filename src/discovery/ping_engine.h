// The ping sweep: which addresses of a list answer an ICMP echo request.
// A sender thread paces the requests, a response thread matches replies,
// times requests out and queues them again, and a bounded pool runs the
// work of each live address; the caller waits for all of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "containers/record_tree.h"
#include "containers/task_queue.h"
#include "discovery/query_pool.h"
#include "discovery/read_echo_reply.h"
#include "discovery/report_search_dev.h"
#include "platform/icmp_socket.h"

namespace swl {

constexpr int32_t ping_max_in_flight = 64; // one wait watches this many sockets
constexpr int ping_send_gap_ms = 16;       // between two requests
constexpr int ping_sender_pass_ms = 500;   // between two looks at the pending queue
constexpr int ping_cycle_wait_s = 6;       // a request's wait for its reply, by default
constexpr int ping_min_wait_ms = 100;      // the shortest wait a caller may choose
constexpr int32_t ping_last_retry = 4;     // five requests per address, by default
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

struct ping_engine;

// Called on a thread of the engine's query pool, no lock held, once for
// each address whose own echo reply arrived. host_address is the host's own
// address that the reply came to (network byte order, 0 when unknown).
using live_address_fn = void (*)(ping_engine& engine, uint32_t address, uint32_t host_address);

// The caller's pacing, read from the environment at each sweep's start:
// the wait of each request and the requests per address. Unset or out of
// range, the defaults hold (6000 ms, 5).
inline constexpr const char* sweep_wait_variable = "SWLINK64_SWEEP_WAIT_MS";
inline constexpr const char* sweep_tries_variable = "SWLINK64_SWEEP_TRIES";
struct sweep_pacing {
    int wait_ms = ping_cycle_wait_s * 1000;
    int tries = ping_last_retry + 1;
};
sweep_pacing read_sweep_pacing();

// What the caller of a sweep hands its engine, kept there for that sweep
// alone: nothing outlives it.
struct sweep_hooks {
    live_address_fn live_address_callback = nullptr;
    int info_port = 0;                 // the information queries' port
    int info_timeout = 0;              // and their timeout, seconds
    search_report_fn report = nullptr; // where records of live devices go
};

// The limit in force, ping_sweep_limit_s unless a test shortened it.
int ping_sweep_limit();
// Test hook: the limit of the sweeps that start from now on (0 restores
// ping_sweep_limit_s). Not exported from the shared library.
void ping_sweep_limit_for_test(int seconds);

// The state of one sweep, owned by ip_search_devices and handed to its
// threads. Lock order: pending_queue_lock before ping_tree_lock.
struct ping_engine {
    sweep_hooks hooks;
    sweep_pacing pacing;
    double cycle_wait = ping_cycle_wait_s; // seconds, as the log shows it
    // Raw until the first raw socket is refused, datagram from then on;
    // written only by the sender before the request goes in flight.
    std::atomic<icmp_kind> kind{icmp_kind::raw};

    std::mutex ping_tree_lock;
    tree_ptr ping_tree;    // tasks whose request is in flight
    int32_t in_flight = 0; // guarded by ping_tree_lock

    std::mutex pending_queue_lock;
    task_queue_ptr pending_task_queue; // tasks waiting to be sent, first in first out

    std::atomic<bool> sweep_done{false};
    // With done_signal, ends the sender's pause early: at the sweep's end, or
    // when a task is queued again (its next request need not wait the pass).
    std::mutex done_lock;
    std::condition_variable done_signal;
    bool requeued = false; // guarded by done_lock

    wake_event wake; // the sender's word to the response thread: a task went in flight
    const int64_t limit_ms = int64_t{ping_sweep_limit()} * 1000;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // The work of each live address runs here; records leave one at a time.
    query_pool queries{run_live_address, this};
    std::mutex report_lock;

    uint32_t elapsed_ms() const {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
    }

  private:
    static void run_live_address(void* engine, live_address live);
};

// Hands a record of this sweep to its report hook, never two at once.
void report_live_device(ping_engine& engine, const search_dev* dev);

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

// Probes the dotted IPv4 texts. 0 when the sweep is over, every live
// address's work included; -1 when the claim is not held or the sweep could
// not be set up. ping_wait has no effect: the wait and tries are the
// defaults, or what SWLINK64_SWEEP_WAIT_MS and SWLINK64_SWEEP_TRIES say.
int ip_search_devices(const sweep_claim& claim, const char* const* texts, int32_t count,
                      int ping_wait, const sweep_hooks& hooks);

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
// gives it up after its last request (-1). 0 taken out, 1 not in flight.
int retry_task(ping_engine& engine, ping_task task);

// Takes the address's task out of ping_tree under ping_tree_lock and lowers
// in_flight only when a task was really there: 0 taken out, 1 not there.
int take_out_of_flight(ping_engine& engine, uint32_t address);
// 0 when the datagram is the task's own echo reply (the task then leaves
// flight and its live address is queued for the pool), 1 when it is not
// ours (the task stays in flight), -1 when no task has that address.
int match_ping_reply(ping_engine& engine, uint32_t sender, const uint8_t* datagram, size_t length,
                     uint32_t host_address);

} // namespace swl
