#include "arp/neighbour_pin.h"

#include "arp/clear_neighbour_pin.h"
#include "arp/find_interface_owner.h"
#include "arp/ip_text_to_addr.h"
#include "arp/mac_text_to_bytes.h"
#include "arp/make_neighbour_pin.h"
#include "arp/neighbour_pin_table.h"
#include "host/log.h"
#include "platform/last_error.h"
#include "status.h"

#include <chrono>
#include <optional>
#include <vector>

namespace swl {

namespace {

constexpr int default_wait_s = 30; // for a timeout of 0 or less, as the exchanges count it

void log_pin_result(int result) {
    host_log("[set arp table string] returns %d. Last error = %d\n", result, last_error());
}

} // namespace

neighbour_pin::neighbour_pin(const char* device, const char* mac, const char* iface, int timeout) {
    std::optional<uint32_t> device_addr = ip_text_to_addr(device);
    std::optional<uint32_t> iface_addr = ip_text_to_addr(iface);
    if (!device_addr || !iface_addr || *iface_addr == 0) {
        log_pin_result(-1);
        return;
    }
    uint32_t ifindex = 0;
    if (int owned = find_interface_owner(*iface_addr, ifindex, &session_); owned <= 0) {
        log_pin_result(owned);
        return;
    }
    const neighbour_pin_key key{*device_addr, ifindex, mac_text_to_bytes(mac)};
    const int wait_s = timeout > 0 ? timeout : default_wait_s;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    switch (neighbour_pin_table_claim(key, deadline)) {
    case neighbour_pin_claim::timed_out:
        host_log("[arp pin] %s is pinned to another MAC or interface; gave up after %d s\n", device,
                 wait_s);
        status_ = st_timeout;
        return;
    case neighbour_pin_claim::shared:
        holds_ = true;
        break;
    case neighbour_pin_claim::make: {
        std::vector<neigh_row> restore;
        holds_ = make_neighbour_pin(key, restore, session_) == 0;
        neighbour_pin_table_made(key.addr, holds_, std::move(restore));
        break;
    }
    }
    addr_ = key.addr;
    ifindex_ = key.ifindex;
    log_pin_result(holds_ ? 0 : -1);
}

neighbour_pin::~neighbour_pin() {
    if (!holds_)
        return;
    std::vector<neigh_row> restore;
    if (neighbour_pin_table_release(addr_, restore)) {
        clear_neighbour_pin(addr_, ifindex_, restore, session_);
        neighbour_pin_table_cleared(addr_);
    }
}

} // namespace swl
