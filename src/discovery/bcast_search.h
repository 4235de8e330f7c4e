// The broadcast search over a table of interface sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "discovery/report_search_dev.h"
#include "platform/udp_socket.h"

namespace swl {

// The search ends after this long without a datagram on any socket.
constexpr int search_silence_ms = 500;
// Outer bounds, so a peer that never falls silent cannot hold the caller's
// thread for ever; far beyond what any site answers with.
constexpr std::chrono::seconds search_time_limit{120};
constexpr size_t search_datagram_limit = 100000;

// Points bcast_report_slot at `report` (the host's delivery unless a test
// collects records itself), sends one probe from every
// valid socket (table order) to 255.255.255.255:port, then reads answers
// until the silence. Each good answer is reported once its sender's hardware
// address is known, while the search goes on reading; those still unknown
// when it falls silent get search_lookup_grace_ms more, together, and then
// go with zero bytes. 0 when the search ended; -1 after "UDP broadcast
// search failed. Errno=%d\n" (a send short of the probe: nothing more is
// sent or read) or "Select error! Errno=%d\n" (the wait failed, also when
// there was no socket to watch; answers still open then go at once, with
// zero bytes). At most read_set_capacity sockets are watched.
int bcast_search(std::span<udp_socket> table, int port,
                 search_report_fn report = &report_search_dev);

} // namespace swl
