#include "discovery/search_lookups.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "discovery/report_search_dev.h"
#include "host/log.h"
#include "platform/read_set.h"

namespace swl {

namespace {

constexpr uint8_t no_mac[6] = {};

} // namespace

void search_lookups::deliver(search_dev& dev, const uint8_t (&mac)[6]) {
    std::memcpy(dev.resolved_mac, mac, 6);
    host_log("Mac_Address: %02X %02X %02X %02X %02X %02X\n", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    report_through(bcast_report_slot, &dev);
}

void search_lookups::give_up_oldest() {
    // Copied first, since the erase shifts the next record into this place.
    search_dev oldest = open_.front();
    open_.erase(open_.begin());
    deliver(oldest, no_mac);
}

void search_lookups::add(const search_dev& dev) {
    uint8_t mac[6] = {};
    search_dev record = dev;
    if (resolver_.start(dev.ip, mac) != hw_lookup_state::pending) {
        deliver(record, mac);
        return;
    }
    if (open_.size() == search_open_answers_limit)
        give_up_oldest();
    try {
        open_.push_back(record);
    } catch (const std::bad_alloc&) {
        deliver(record, no_mac);
    }
}

void search_lookups::collect() {
    if (open_.empty())
        return;
    done_.clear();
    resolver_.collect(done_);
    // Every open answer from a sender now known, in arrival order; the rest
    // keep theirs.
    for (const hw_resolved& r : done_) {
        for (search_dev& dev : open_)
            if (dev.ip == r.addr)
                deliver(dev, r.mac);
        // Erased only after the loop above, so several answers from one sender all go out.
        std::erase_if(open_, [&](const search_dev& d) { return d.ip == r.addr; });
    }
}

void search_lookups::settle(std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    for (auto now = clock::now(); !open_.empty() && now < deadline; now = clock::now()) {
        // Rounded up, so a remainder of 0.4 ms waits 1 ms instead of spinning on a zero timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int wait_ms = int(std::min<long long>(left, hw_resolver_recheck_ms));
        read_set news;
        // With no event handle or a failed wait, the sleep paces the loop instead.
        if (!news.add_event(resolver_.event_fd()) || news.wait(wait_ms) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        collect();
    }
    for (search_dev& dev : open_)
        deliver(dev, no_mac);
    open_.clear();
}

} // namespace swl
