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

// The probe may be repeated, for links that lose datagrams: this many in
// all, spaced by search_probe_gap_ms on every socket.
inline constexpr const char* search_probes_variable = "SWLINK64_SEARCH_PROBES";
constexpr int search_probes_max = 5;
constexpr int search_probe_gap_ms = 100;

// SWLINK64_SEARCH_PROBES when it is a number in 1..search_probes_max, with
// "search probes: %s=%s\n"; 1 when unset, and 1 with "search probes: %s=%s
// is not a number in 1..%d: 1\n" when it is anything else.
int read_search_probes();

// Points bcast_report_slot at `report` (the host's delivery unless a test
// collects records itself), sends one probe from every
// valid socket (table order) to 255.255.255.255:port, then reads answers
// until the silence. With `probes` above 1 (clamped to search_probes_max)
// the probe goes again every search_probe_gap_ms until `probes` have gone,
// the silence counts from the last one at the earliest, and a sender's
// later answers on the same socket are dropped (answered_senders); with 1,
// every good answer is reported. Each good answer is reported once its sender's hardware
// address is known, while the search goes on reading; those still unknown
// when it falls silent get search_lookup_grace_ms more, together, and then
// go with zero bytes. 0 when the search ended; -1 after "UDP broadcast
// search failed. Errno=%d\n" (a send short of the probe: nothing more is
// sent, and after a repeat's the answers still open go at once) or
// "Select error! Errno=%d\n" (the wait failed, also when
// there was no socket to watch; answers still open then go at once, with
// zero bytes). At most read_set_capacity sockets are watched.
int bcast_search(std::span<udp_socket> table, int port,
                 search_report_fn report = &report_search_dev, int probes = 1);

} // namespace swl
