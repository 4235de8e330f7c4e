#include "platform/hw_address_lookup.h"

#include "platform/windows/arp_resolve.h"

namespace swl {

int hw_address_lookup(uint32_t addr, uint8_t mac[6]) {
    return resolve_hw_address_within(addr, mac, hw_lookup_wait_ms) ? 0 : -1;
}

} // namespace swl
