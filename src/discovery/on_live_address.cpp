#include <cstring>
#include <memory>
#include <new>

#include "discovery/get_info.h"
#include "discovery/parse_unicast_search_dev.h"
#include "discovery/report_search_dev.h"
#include "discovery/unicast_search.h"
#include "host/log.h"
#include "platform/hw_address_lookup.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"

namespace swl {

namespace {

constexpr size_t ip_destination_offset = 16;

// The destination of the echo reply: the host's own address on the device's
// network. Kept in network order, as the header holds it.
uint32_t reply_destination(const uint8_t* datagram, size_t length) {
    uint32_t addr = 0;
    if (length >= ip_destination_offset + 4)
        std::memcpy(&addr, datagram + ip_destination_offset, 4);
    return addr;
}

} // namespace

void on_live_address(uint32_t address, const uint8_t* datagram, size_t length) {
    std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[info_text_room + 1]());
    if (!text)
        return;
    char dst[ipv4_string_size] = {};
    if (ipv4_addr_to_string(address, dst, sizeof dst) == 0)
        host_log("dst = %s\n", dst);
    else
        host_log("WSAAddressToString() : %d\n", last_error());
    host_log("\n\n");

    const int rc = get_info(text.get(), info_text_room, dst, info_port.load(), info_timeout.load());
    host_log("Get info returns %d from %s\n\n", rc, dst);
    if (rc < 0) {
        host_log("Failed to get_info() of %s: %d\n", dst, rc);
        return;
    }

    search_dev dev{};
    parse_unicast_search_dev(&dev, reinterpret_cast<const char*>(text.get()),
                             static_cast<size_t>(rc));
    hw_address_lookup(address, dev.resolved_mac);
    dev.host = reply_destination(datagram, length);
    dev.ip = address;
    dev.svrflag = 1;
    dev.ipflag = 0;
    report_through(sweep_report_slot, &dev);
}

} // namespace swl
