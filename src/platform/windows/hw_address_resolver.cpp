#include "platform/hw_address_resolver.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/windows/arp_resolve.h"

namespace swl {

// SendARP blocks for each address, so a few workers resolve the open
// addresses side by side; collect() picks up what they finished. The system
// reports no neighbour changes to wait on, so callers recheck on their timer.
struct resolver_state {
    static constexpr size_t workers_max = 8;

    std::mutex lock;
    std::condition_variable work;
    std::deque<uint32_t> queued;
    std::vector<uint32_t> open; // asked and not yet handed over
    std::vector<hw_resolved> done;
    std::vector<std::thread> workers;
    bool stopping = false;

    void run() {
        std::unique_lock hold(lock);
        for (;;) {
            work.wait(hold, [&] { return stopping || !queued.empty(); });
            if (stopping)
                return;
            const uint32_t addr = queued.front();
            queued.pop_front();
            hold.unlock();
            hw_resolved r{addr, {}};
            const bool known = resolve_hw_address(addr, r.mac);
            hold.lock();
            if (!known)
                std::memset(r.mac, 0, sizeof r.mac);
            done.push_back(r);
        }
    }
};

hw_address_resolver::hw_address_resolver() : s_(std::make_unique<resolver_state>()) {}

hw_address_resolver::~hw_address_resolver() {
    {
        std::lock_guard hold(s_->lock);
        s_->stopping = true;
    }
    s_->work.notify_all();
    for (std::thread& t : s_->workers)
        t.join();
}

hw_lookup_state hw_address_resolver::start(uint32_t addr, uint8_t mac[6]) {
    std::memset(mac, 0, 6);
    if (hw_address_from_table(addr, mac))
        return hw_lookup_state::known;
    std::lock_guard hold(s_->lock);
    for (uint32_t a : s_->open)
        if (a == addr)
            return hw_lookup_state::pending;
    try {
        s_->open.push_back(addr);
        s_->queued.push_back(addr);
        if (s_->workers.size() < resolver_state::workers_max && s_->workers.size() < s_->queued.size())
            s_->workers.emplace_back([state = s_.get()] { state->run(); });
    } catch (...) {
        std::erase(s_->open, addr);
        std::erase(s_->queued, addr);
        if (s_->workers.empty())
            return hw_lookup_state::unresolvable;
    }
    s_->work.notify_one();
    return hw_lookup_state::pending;
}

socket_handle hw_address_resolver::event_fd() const {
    return no_socket;
}

// A failed resolution is handed over too, with its address all zero: the
// address is then no longer pending, as on a kernel that gave up on it.
void hw_address_resolver::collect(std::vector<hw_resolved>& done) {
    std::lock_guard hold(s_->lock);
    for (const hw_resolved& r : s_->done) {
        done.push_back(r);
        std::erase(s_->open, r.addr);
    }
    s_->done.clear();
}

size_t hw_address_resolver::pending() const {
    std::lock_guard hold(s_->lock);
    return s_->open.size();
}

} // namespace swl
