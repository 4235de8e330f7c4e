#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "arp/ip_text_to_addr.h"
#include "discovery/ping_engine.h"
#include "host/log.h"

namespace swl {

namespace {

std::atomic<bool> sweep_running{false};
std::atomic<int> limit_for_test{0};

// The addresses to probe, in list order, each once.
void collect_addresses(const char* const* texts, int32_t count, std::vector<uint32_t>& out) {
    std::unordered_set<uint32_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts ? texts[i] : nullptr;
        host_log("[ip_search_devices()] iplist[%d] = %s\n", i, text ? text : "");
        host_log_flush();
        const auto addr = ip_text_to_addr(text);
        if (!addr)
            continue;
        host_log_flush();
        // A repeat would put a second request for one address in flight.
        if (!seen.insert(*addr).second) {
            host_log("[ip_search_devices()] iplist[%d] = %s repeats an earlier entry\n", i, text);
            continue;
        }
        out.push_back(*addr);
    }
}

// Whatever is still in flight when the sweep ends; pending tasks hold no socket.
void close_in_flight_sockets(ping_engine& engine) {
    std::lock_guard tree_guard(engine.ping_tree_lock);
    if (!tree_has_records(engine.ping_tree.get()))
        return;
    task_queue_ptr left(task_queue_create(sizeof(ping_task)));
    if (!left || tree_walk(engine.ping_tree.get(), left.get()) != 0)
        return;
    ping_task task{};
    while (task_queue_pop(left.get(), &task) == 0)
        icmp_close(task.socket);
}

} // namespace

void ping_engine::run_live_address(void* engine, live_address live) {
    auto& e = *static_cast<ping_engine*>(engine);
    if (const live_address_fn callback = e.hooks.live_address_callback)
        callback(e, live.address, live.host_address);
}

void report_live_device(ping_engine& engine, const search_dev* dev) {
    std::lock_guard guard(engine.report_lock);
    if (engine.hooks.report)
        engine.hooks.report(dev);
}

int ping_sweep_limit() {
    const int s = limit_for_test.load();
    return s > 0 ? s : ping_sweep_limit_s;
}

void ping_sweep_limit_for_test(int seconds) {
    limit_for_test.store(seconds);
}

sweep_claim::sweep_claim() : held_(!sweep_running.exchange(true)) {}

sweep_claim::~sweep_claim() {
    if (held_)
        sweep_running.store(false);
}

int ip_search_devices(const sweep_claim& claim, const char* const* texts, int32_t count,
                      int ping_wait, const sweep_hooks& hooks) {
    if (!claim.held())
        return -1;
    ping_engine engine;
    engine.hooks = hooks;
    engine.cycle_wait = ping_wait;
    engine.pacing = read_sweep_pacing();
    engine.ping_tree.reset(tree_create(sizeof(ping_task), compare_u32_key));
    engine.pending_task_queue.reset(task_queue_create(sizeof(ping_task)));
    if (!engine.ping_tree || !engine.pending_task_queue || !engine.wake.valid()) {
        host_log("[ip_search_devices()] cannot set up the sweep\n");
        return -1;
    }

    std::vector<uint32_t> addresses;
    try {
        addresses.reserve(count > 0 ? static_cast<size_t>(count) : 0);
        collect_addresses(texts, count, addresses);
    } catch (const std::bad_alloc&) {
        host_log("[ip_search_devices()] cannot set up the sweep\n");
        return -1;
    }

    try {
        std::thread sender(ping_sender_thread, std::ref(engine), addresses.data(),
                           addresses.size());
        sender.join();
    } catch (const std::system_error&) {
        host_log("[ip_search_devices()] cannot start the sender thread\n");
        return -1;
    }
    close_in_flight_sockets(engine);
    // Live addresses still queued at the limit get their work all the same.
    engine.queries.finish();
    host_log_flush(); // the queries' last lines, for a host that reads the log
    return 0;
}

} // namespace swl
