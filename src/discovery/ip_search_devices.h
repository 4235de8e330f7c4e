// The ping sweep: which addresses of a list answer an ICMP echo request, and
// the work of each one that does. What its callers see; the engine that runs
// one sweep is ping_engine.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "discovery/report_search_dev.h"

namespace swl {

constexpr int32_t ping_max_in_flight = 64; // one wait watches this many sockets
constexpr int ping_send_gap_ms = 16;       // between two requests
constexpr int ping_sender_pass_ms = 500;   // between two looks at the pending queue
constexpr int ping_cycle_wait_s = 6;       // a request's wait for its reply, by default
constexpr int ping_min_wait_ms = 100;      // the shortest wait a caller may choose
constexpr int32_t ping_last_retry = 4;     // five requests per address, by default
constexpr int ping_sweep_limit_s = 180;

class ping_engine;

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

} // namespace swl
