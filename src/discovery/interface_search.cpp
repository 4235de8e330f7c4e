#include "discovery/interface_search.h"

#include <algorithm>
#include <array>

#include "discovery/bcast_search.h"
#include "discovery/copy_list_entry.h"
#include "host/log.h"
#include "platform/ipv4_text.h"
#include "platform/read_set.h"
#include "platform/sockets_layer.h"

namespace swl {

namespace {

constexpr uint32_t loopback_1 = 0x0100007Fu; // 127.0.0.1, network order in memory

bool searched(uint32_t addr, const std::vector<uint32_t>* filter) {
    if (addr == loopback_1 || addr == 0)
        return false;
    return !filter || std::find(filter->begin(), filter->end(), addr) != filter->end();
}

} // namespace

std::vector<udp_socket> open_search_table(const std::vector<ip_addr_row>& rows,
                                          const std::vector<uint32_t>* filter) {
    std::vector<udp_socket> table(rows.size());
    size_t open = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!searched(rows[i].addr, filter))
            continue;
        // The answers' wait watches only so many sockets; a probe sent from
        // one more would have its answers left unread.
        if (open == read_set_capacity) {
            char text[ipv4_string_size] = {};
            ipv4_addr_to_string(rows[i].addr, text, sizeof text);
            host_log("interface %s skipped: at most %d sockets are watched\n", text,
                     int(read_set_capacity));
            continue;
        }
        table[i] = udp_socket::open_bound(rows[i].addr);
        if (table[i].valid())
            ++open;
    }
    return table;
}

int interface_search(int port, const std::vector<uint32_t>* filter, search_report_fn report) {
    const sockets_layer_session layer;
    if (!layer.started()) {
        host_log("Error initialising WSA.\n");
        return -1;
    }

    // Read whole or not at all.
    std::vector<ip_addr_row> rows;
    if (read_interface_table(rows) != 0)
        return -1;

    // The sockets close as the table goes.
    std::vector<udp_socket> table = open_search_table(rows, filter);
    return bcast_search(table, port, report, read_search_probes());
}

int search_by_interface_list(int port, const std::vector<std::optional<std::string>>& entries,
                             int interface_count) {
    std::vector<std::array<char, interface_entry_room>> copies(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        copies[i].fill('\0');
        if (entries[i])
            copy_list_entry(copies[i], int(i), *entries[i]);
    }

    // Only the first interface_count entries (clamped to the list) that
    // convert make the filter.
    const size_t used =
        size_t(std::clamp<long long>(interface_count, 0, (long long)entries.size()));
    std::vector<uint32_t> filter;
    for (size_t i = 0; i < used; ++i) {
        uint32_t addr = 0;
        if (copies[i][0] != '\0' && ipv4_pton(copies[i].data(), &addr) == 1)
            filter.push_back(addr);
    }
    return interface_search(port, &filter);
}

} // namespace swl
