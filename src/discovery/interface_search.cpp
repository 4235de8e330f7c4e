#include "discovery/interface_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "discovery/bcast_search.h"
#include "host/log.h"
#include "platform/interface_table.h"
#include "platform/ipv4_text.h"
#include "platform/sockets_layer.h"
#include "platform/udp_socket.h"

namespace swl {

namespace {

constexpr uint32_t loopback_1 = 0x0100007Fu; // 127.0.0.1, network order in memory

// Balances the search's own start of the sockets layer on every path.
struct sockets_layer_session {
    sockets_layer_session() = default;
    sockets_layer_session(const sockets_layer_session&) = delete;
    sockets_layer_session& operator=(const sockets_layer_session&) = delete;
    ~sockets_layer_session() { sockets_layer_cleanup(); }
};

bool searched(uint32_t addr, const std::vector<uint32_t>* filter) {
    if (addr == loopback_1 || addr == 0)
        return false;
    return !filter || std::find(filter->begin(), filter->end(), addr) != filter->end();
}

} // namespace

int interface_search(int port, const std::vector<uint32_t>* filter, search_report_fn report) {
    // 1. The sockets layer, for this search alone.
    if (sockets_layer_start() != 0) {
        host_log("Error initialising WSA.\n");
        return -1;
    }
    sockets_layer_session layer;

    // 2. The address table, read whole or not at all.
    std::vector<ip_addr_row> rows;
    if (read_interface_table(rows) != 0)
        return -1;

    // 3. One entry per row, in table order; rows not searched stay closed.
    std::vector<udp_socket> table(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (searched(rows[i].addr, filter))
            table[i] = udp_socket::open_bound(rows[i].addr);

    // 4-5. The search; the sockets close as the table goes.
    return bcast_search(table, port, report);
}

int search_by_interface_list(int port, const std::vector<std::optional<std::string>>& entries,
                             int interface_count) {
    // 2. Each present entry copied into its fixed buffer, when it fits.
    std::vector<std::array<char, interface_entry_room>> copies(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        copies[i].fill('\0');
        if (!entries[i])
            continue;
        const std::string& text = *entries[i];
        host_log("tmp=%s\n", text.c_str());
        if (text.size() < interface_entry_room && text.find('\0') == std::string::npos)
            std::memcpy(copies[i].data(), text.data(), text.size());
        host_log("iplist[%d]=%s\n", int(i), copies[i].data());
    }

    // 3. The filter: convertible entries among the first interface_count.
    const size_t used =
        size_t(std::clamp<long long>(interface_count, 0, (long long)entries.size()));
    std::vector<uint32_t> filter;
    for (size_t i = 0; i < used; ++i) {
        uint32_t addr = 0;
        if (copies[i][0] != '\0' && ipv4_pton(copies[i].data(), &addr) == 1)
            filter.push_back(addr);
    }

    // 4-5. The search over the listed interfaces.
    return interface_search(port, &filter);
}

} // namespace swl
