#include "discovery/unicast_search.h"

#include <cstdint>
#include <limits>
#include <new>

#include "arp/ip_text_to_addr.h"
#include "discovery/ip_search_devices.h"
#include "discovery/report_search_dev.h"
#include "host/log.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/sockets_layer.h"

namespace swl {

namespace {

uint32_t to_host_order(uint32_t addr) {
    const auto* b = reinterpret_cast<const uint8_t*>(&addr);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint32_t to_network_order(uint32_t value) {
    uint32_t addr;
    auto* b = reinterpret_cast<uint8_t*>(&addr);
    b[0] = static_cast<uint8_t>(value >> 24);
    b[1] = static_cast<uint8_t>(value >> 16);
    b[2] = static_cast<uint8_t>(value >> 8);
    b[3] = static_cast<uint8_t>(value);
    return addr;
}

// The count of a range whose start is at or before its end, or -1 when the
// range cannot be swept.
int64_t range_count(uint32_t start, uint32_t end) {
    if (end == std::numeric_limits<uint32_t>::max())
        return -1;
    const uint64_t n = uint64_t{end} - start + 1;
    // Equal ends count as 1; the upper limit matches the int32_t count that unicast_search takes.
    return n > uint64_t(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int64_t>(n);
}

} // namespace

bool sweep_texts::allocate(size_t count) {
    chars_.reset();
    list_.reset();
    count_ = 0;
    if (count == 0)
        return true;
    // Past this the product below would wrap and give a buffer too small for the list.
    if (count > std::numeric_limits<size_t>::max() / sweep_text_room)
        return false;
    chars_.reset(new (std::nothrow) char[count * sweep_text_room]());
    list_.reset(new (std::nothrow) const char*[count]);
    // If either allocation fails both are released, leaving the object empty with count_ at 0.
    if (!chars_ || !list_) {
        chars_.reset();
        list_.reset();
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        list_[i] = room(i);
    count_ = count;
    return true;
}

int make_range_texts(const char* start_text, const char* end_text, sweep_texts& out) {
    const auto start = ip_text_to_addr(start_text);
    const auto end = ip_text_to_addr(end_text);
    if (!start || !end)
        return -1;
    host_log("ip start_addr=%d\n", static_cast<int32_t>(*start));
    host_log("ip end_addr=%d\n", static_cast<int32_t>(*end));
    host_log("ip start=%d\n", static_cast<int32_t>(*start));
    host_log("ip end=%d\n", static_cast<int32_t>(*end));

    const uint32_t first = to_host_order(*start);
    const uint32_t last = to_host_order(*end);
    // A reversed range succeeds with an empty list, unlike one that is too large, which is an
    // error.
    if (first > last)
        return out.allocate(0) ? 0 : -1;
    const int64_t n = range_count(first, last);
    if (n < 0 || !out.allocate(static_cast<size_t>(n))) {
        host_log("ip range of %u addresses cannot be swept\n", last - first + 1u);
        return -1;
    }
    for (int64_t i = 0; i < n; ++i) {
        char* text = out.room(static_cast<size_t>(i));
        // A failed conversion is only logged; the loop goes on and the list still has n entries.
        if (ipv4_addr_to_string(to_network_order(first + static_cast<uint32_t>(i)), text,
                                sweep_text_room) != 0)
            host_log("WSAAddressToString() : %d\n", last_error());
        host_log("ip=%s\n", text);
        host_log_flush();
    }
    return 0;
}

int unicast_search(const char* const* texts, int32_t count, int port, int ping_wait) {
    // Claimed before any slot is written, so a refused search leaves a
    // running one's port and report slot alone.
    const sweep_claim claim;
    if (!claim.held()) {
        host_log("[unicast_search()] a sweep is already running\n");
        return -1;
    }
    // Declared after the claim, so on return the layer session ends before the claim is given up.
    const sockets_layer_session layer;
    if (!layer.started()) {
        host_log("Error initialising WSA.\n");
        return -1;
    }
    sweep_hooks hooks;
    hooks.live_address_callback = on_live_address;
    hooks.info_port = port;
    hooks.info_timeout = info_query_timeout_s;
    hooks.report = report_search_dev;
    return ip_search_devices(claim, texts, count, ping_wait, hooks);
}

} // namespace swl
