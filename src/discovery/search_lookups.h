// The good answers of one broadcast search that wait for their senders'
// hardware addresses. Each answer is delivered (its "Mac_Address: ..." line,
// then the report slot) as soon as its sender's address is known, so one
// sender that is slow to resolve holds up no other answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "discovery/search_dev.h"
#include "platform/hw_address_resolver.h"

namespace swl {

// Once the search has fallen silent, the open lookups get this much longer
// together; an answer whose sender is still unknown then goes with zero
// bytes.
constexpr int search_lookup_grace_ms = 1000;
// Answers held open at once; past this the oldest goes with zero bytes, so
// a flood of answers from senders that never resolve cannot grow the search
// without bound.
constexpr size_t search_open_answers_limit = 4096;

class search_lookups {
  public:
    // Listens for the kernel's news from here on: make it before the probes
    // go out.
    search_lookups() = default;
    search_lookups(const search_lookups&) = delete;
    search_lookups& operator=(const search_lookups&) = delete;

    // Takes one good answer whose ip is its sender: delivered now when the
    // sender's address is known (or can never be), else held open.
    void add(const search_dev& dev);
    // Delivers the open answers whose senders have become known; never blocks.
    void collect();
    // Waits for the open answers until `deadline` at the latest, delivering
    // each as its sender becomes known, then the rest with zero bytes: one
    // record per answer, on every path of the search.
    void settle(std::chrono::steady_clock::time_point deadline);

    bool open() const { return !open_.empty(); }
    // For the search's wait: readable when there is news of a lookup; -1
    // when the platform gives none (then wait at most
    // hw_resolver_recheck_ms between collect() calls).
    socket_handle event_fd() const { return resolver_.event_fd(); }

  private:
    void deliver(search_dev& dev, const uint8_t (&mac)[6]);
    void give_up_oldest();

    hw_address_resolver resolver_;
    std::vector<search_dev> open_; // in arrival order
    std::vector<hw_resolved> done_;
};

} // namespace swl
