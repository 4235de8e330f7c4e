#include "arp/neighbour_pin_table.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace swl {

namespace {

enum class pin_state { making, in_force, clearing };

struct pin_entry {
    neighbour_pin_key key;
    pin_state state;
    int holders;
    std::vector<neigh_row> restore;
};

// Guarded by pin_lock; every change of an entry's state is announced on
// pin_changed, which is what claims wait for.
std::mutex pin_lock;
std::condition_variable pin_changed;
std::map<uint32_t, pin_entry> pins;

bool same_pin(const neighbour_pin_key& a, const neighbour_pin_key& b) {
    return a.addr == b.addr && a.ifindex == b.ifindex && a.mac == b.mac;
}

} // namespace

neighbour_pin_claim neighbour_pin_table_claim(const neighbour_pin_key& key,
                                              std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(pin_lock);
    bool past_deadline = false;
    for (;;) {
        auto it = pins.find(key.addr);
        if (it == pins.end()) {
            pins.emplace(key.addr, pin_entry{key, pin_state::making, 1, {}});
            return neighbour_pin_claim::make;
        }
        pin_entry& entry = it->second;
        if (entry.state == pin_state::in_force && same_pin(entry.key, key)) {
            ++entry.holders;
            return neighbour_pin_claim::shared;
        }
        if (past_deadline)
            return neighbour_pin_claim::timed_out;
        // One more look after the deadline: a change may have come with it.
        past_deadline = pin_changed.wait_until(hold, deadline) == std::cv_status::timeout;
    }
}

void neighbour_pin_table_made(uint32_t addr, bool made, std::vector<neigh_row> restore) {
    {
        std::lock_guard<std::mutex> hold(pin_lock);
        auto it = pins.find(addr);
        if (it == pins.end())
            return;
        if (made) {
            it->second.state = pin_state::in_force;
            it->second.restore = std::move(restore);
        } else {
            pins.erase(it);
        }
    }
    pin_changed.notify_all();
}

bool neighbour_pin_table_release(uint32_t addr, std::vector<neigh_row>& restore) {
    std::lock_guard<std::mutex> hold(pin_lock);
    auto it = pins.find(addr);
    if (it == pins.end() || --it->second.holders > 0)
        return false;
    it->second.state = pin_state::clearing;
    restore = std::move(it->second.restore);
    return true;
}

void neighbour_pin_table_cleared(uint32_t addr) {
    {
        std::lock_guard<std::mutex> hold(pin_lock);
        pins.erase(addr);
    }
    pin_changed.notify_all();
}

} // namespace swl
