// The broadcast search on the host's own interfaces, all or a listed few.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/report_search_dev.h"
#include "platform/interface_table.h"
#include "platform/udp_socket.h"

namespace swl {

// Each listed interface address is held in a buffer of this size, its zero
// included; a longer text gives no address.
constexpr size_t interface_entry_room = 16;

// One entry per row, in table order: a socket bound to each searched row's
// address (not 127.0.0.1 or 0.0.0.0; with a filter, only those it lists)
// until read_set_capacity are open. Each searched row past that logs
// "interface %s skipped: at most %d sockets are watched\n" and, like the rows
// not searched and those whose socket does not open, stays closed.
std::vector<udp_socket> open_search_table(const std::vector<ip_addr_row>& rows,
                                          const std::vector<uint32_t>* filter);

// Starts the sockets layer (else "Error initialising WSA.\n" and -1), opens
// the socket table of the host's IPv4 addresses (open_search_table) and runs
// bcast_search over it with read_search_probes() probes, reporting through `report` (the host's delivery
// unless a test or benchmark counts records itself). An interface table that
// cannot be read is not walked: -1, nothing sent. Every socket is closed and
// the layer stopped before it returns.
int interface_search(int port, const std::vector<uint32_t>* filter,
                     search_report_fn report = &report_search_dev);

// The listed search: entries are the host's texts as they arrived (nullopt
// for a null one). Logs "tmp=%s\n" and "iplist[%d]=%s\n" for each present
// entry; the first interface_count entries (clamped to the list) that are
// dotted IPv4 addresses of at most 15 characters make the filter.
int search_by_interface_list(int port, const std::vector<std::optional<std::string>>& entries,
                             int interface_count);

} // namespace swl
