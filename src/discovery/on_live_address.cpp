#include <memory>
#include <new>

#include "discovery/get_info.h"
#include "discovery/parse_unicast_search_dev.h"
#include "discovery/ping_engine.h"
#include "discovery/unicast_search.h"
#include "host/log.h"
#include "platform/hw_address_lookup.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"

namespace swl {

void on_live_address(ping_engine& engine, uint32_t address, uint32_t host_address) {
    std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[info_text_room + 1]());
    if (!text)
        return;
    char dst[ipv4_string_size] = {};
    if (ipv4_addr_to_string(address, dst, sizeof dst) == 0)
        host_log("dst = %s\n", dst);
    else
        host_log("WSAAddressToString() : %d\n", last_error());
    host_log("\n\n");

    const int rc = get_info(text.get(), info_text_room, dst, engine.hooks().info_port,
                            engine.hooks().info_timeout);
    host_log("Get info returns %d from %s\n\n", rc, dst);
    if (rc < 0) {
        host_log("Failed to get_info() of %s: %d\n", dst, rc);
        return;
    }

    search_dev dev{};
    parse_unicast_search_dev(&dev, reinterpret_cast<const char*>(text.get()),
                             static_cast<size_t>(rc));
    hw_address_lookup(address, dev.resolved_mac);
    dev.host = host_address;
    dev.ip = address;
    dev.svrflag = 1;
    dev.ipflag = 0;
    engine.report(&dev);
}

} // namespace swl
