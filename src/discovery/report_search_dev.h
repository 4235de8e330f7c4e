// Handing discovered devices to the host, one VORN_DEV text per record.
#pragma once

#include <atomic>

#include "discovery/search_dev.h"

namespace swl {

using search_report_fn = void (*)(const search_dev* dev);

// The broadcast search reports through this slot, which it points at
// report_search_dev when it starts; empty until then. A sweep keeps its
// own in its engine.
extern std::atomic<search_report_fn> bcast_report_slot;

// Formats the record and delivers its text, without a terminating zero, to
// the host's bcast_search_callback.
void report_search_dev(const search_dev* dev);

// Hands the record to whatever the slot holds; nothing when it is empty.
inline void report_through(const std::atomic<search_report_fn>& slot, const search_dev* dev) {
    if (const search_report_fn fn = slot.load())
        fn(dev);
}

} // namespace swl
