#include "arp/set_arp_table.h"

#include "arp/create_static_arp_entry.h"
#include "arp/ip_text_to_addr.h"
#include "arp/mac_text_to_bytes.h"

#include <optional>

namespace swl {

int set_arp_table(const char* device, const char* mac, const char* iface) {
    std::optional<uint32_t> device_addr = ip_text_to_addr(device);
    std::optional<uint32_t> iface_addr = ip_text_to_addr(iface);
    if (iface_addr && *iface_addr == 0)
        return -1;
    // An address that did not convert is no address: never pin or clear on it.
    if (!device_addr || !iface_addr)
        return -1;
    return create_static_arp_entry(*iface_addr, mac_text_to_bytes(mac), *device_addr) == 0 ? 0 : -1;
}

} // namespace swl
