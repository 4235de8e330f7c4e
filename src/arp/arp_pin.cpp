/*
 * Holds a device address pinned for the lifetime of one object. The constructor converts the
 * texts, finds the interface index and claims the address in the process-wide pin table; the claim
 * decides whether it makes the kernel entry, shares one or gives up. The destructor gives back the
 * share and, when it was the last, clears the entry. holds_ links the two, so an object that
 * pinned nothing releases nothing.
 */
#include "arp/arp_pin.h"

#include "arp/ip_text_to_addr.h"
#include "arp/mac_text_to_bytes.h"
#include "arp/make_arp_pin.h"
#include "arp/pin_table.h"
#include "host/log.h"
#include "platform/interface_table.h"
#include "platform/last_error.h"
#include "status.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

namespace swl {

namespace {

constexpr int default_wait_s = 30; // for a timeout of 0 or less, as the exchanges count it

// The interface that owns iface_addr: 1 with ifindex, 0 for none, -1 when
// the interface table cannot be read or is empty.
int owner_of(uint32_t iface_addr, uint32_t& ifindex) {
    std::vector<ip_addr_row> table;
    if (read_interface_table(table) != 0)
        return -1;
    if (table.empty()) {
        set_last_error(ENODATA); // the read worked and found nothing
        return -1;
    }
    auto owner = std::find_if(table.begin(), table.end(),
                              [&](const ip_addr_row& r) { return r.addr == iface_addr; });
    if (owner == table.end())
        return 0;
    ifindex = owner->ifindex;
    return 1;
}

void log_pin_result(int result) {
    host_log("[set arp table string] returns %d. Last error = %d\n", result, last_error());
}

} // namespace

arp_pin::arp_pin(const char* device, const char* mac, const char* iface, int timeout) {
    std::optional<uint32_t> device_addr = ip_text_to_addr(device);
    std::optional<uint32_t> iface_addr = ip_text_to_addr(iface);
    if (!device_addr || !iface_addr || *iface_addr == 0) {
        log_pin_result(-1);
        return;
    }
    uint32_t ifindex = 0;
    // No owner logs 0 and an unreadable or empty table -1; status_ stays 0 either way, so the
    // command still runs, unpinned.
    if (int owned = owner_of(*iface_addr, ifindex); owned <= 0) {
        log_pin_result(owned);
        return;
    }
    const pin_key key{*device_addr, ifindex, mac_text_to_bytes(mac)};
    const int wait_s = timeout > 0 ? timeout : default_wait_s;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    switch (pin_table_claim(key, deadline)) {
    case pin_claim::timed_out:
        host_log("[arp pin] %s is pinned to another MAC or interface; gave up after %d s\n", device,
                 wait_s);
        status_ = st_timeout;
        return;
    case pin_claim::shared:
        holds_ = true;
        break;
    case pin_claim::make: {
        std::vector<neigh_row> restore;
        holds_ = make_arp_pin(key, restore) == 0;
        // Reported on failure too: otherwise the entry would stay in the making state and later
        // claims for the address would wait until they time out.
        pin_table_made(key.addr, holds_, std::move(restore));
        break;
    }
    }
    addr_ = key.addr;
    ifindex_ = key.ifindex;
    log_pin_result(holds_ ? 0 : -1);
}

arp_pin::~arp_pin() {
    if (!holds_)
        return;
    std::vector<neigh_row> restore;
    if (pin_table_release(addr_, restore)) {
        // The kernel entry goes before the table lets go of the address; the other way round, a
        // waiting claim could make a new pin that this clear deletes.
        clear_arp_pin(addr_, ifindex_, restore);
        pin_table_cleared(addr_);
    }
}

} // namespace swl
