#include "platform/hw_address_lookup.h"

#include "platform/interface_table.h"
#include "platform/last_error.h"
#include "platform/neighbour_table.h"
#include "platform/netlink_socket.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netlink/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace swl {

namespace {

constexpr uint16_t discard_port = 9;
// NOARP: broadcast, multicast and loopback neighbours, whose address is fixed.
constexpr int usable_states =
    NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;

bool usable(const neigh_row& r) {
    return r.hw_len == 6 && (r.state & usable_states);
}

// Any interface's entry for addr, from the whole table.
bool copy_known(uint32_t addr, uint8_t mac[6]) {
    std::vector<neigh_row> rows;
    if (read_neighbour_table(rows) != 0)
        return false;
    for (const neigh_row& r : rows) {
        if (r.addr == addr && usable(r)) {
            std::memcpy(mac, r.hw_addr, 6);
            return true;
        }
    }
    return false;
}

// The entry on ifindex alone: one request, whatever the table's size; a
// kernel that cannot answer it gets the whole table read instead.
bool copy_known_on(uint32_t addr, uint32_t ifindex, uint8_t mac[6]) {
    neigh_row r{};
    if (read_neighbour_entry(addr, ifindex, r) == 0) {
        if (!usable(r))
            return false;
        std::memcpy(mac, r.hw_addr, 6);
        return true;
    }
    return last_error() != ENOENT && copy_known(addr, mac);
}

// The interface's own address answers for itself, and for every neighbour
// on a link without ARP (loopback: the kernel keys all of them as one).
int answer_with_link(const link_facts& facts, uint8_t mac[6]) {
    if (!facts.has_mac) {
        set_last_error(EADDRNOTAVAIL);
        return -1;
    }
    std::memcpy(mac, facts.mac, 6);
    return 0;
}

struct route_choice {
    bool local = false; // addr is one of the host's own
    uint32_t ifindex = 0;
};

// The interface whose subnet holds addr, the longest mask winning.
std::optional<route_choice> on_link_interface(uint32_t addr) {
    std::vector<ip_addr_row> rows;
    if (read_interface_table(rows) != 0)
        return std::nullopt;
    std::optional<route_choice> best;
    uint32_t best_mask = 0;
    for (const ip_addr_row& r : rows) {
        if (r.addr == 0) // interface down
            continue;
        if (r.addr == addr)
            return route_choice{true, r.ifindex};
        if ((r.addr & r.mask) == (addr & r.mask) && r.mask != 0xFFFFFFFFu &&
            (!best || ntohl(r.mask) > ntohl(best_mask))) {
            best = route_choice{false, r.ifindex};
            best_mask = r.mask;
        }
    }
    return best;
}

// Asks the kernel to resolve addr on ifindex (NTF_USE: create the entry if
// need be and start its probes), without sending anything of our own.
bool start_resolution(uint32_t addr, uint32_t ifindex) {
    netlink_socket sock;
    if (!sock.ok())
        return false;
    nl_object_holder entry(reinterpret_cast<nl_object*>(rtnl_neigh_alloc()));
    nl_addr_holder dst(nl_addr_build(AF_INET, &addr, 4));
    if (!entry.obj || !dst.addr) {
        set_last_error(ENOMEM);
        return false;
    }
    auto* n = reinterpret_cast<rtnl_neigh*>(entry.obj);
    rtnl_neigh_set_family(n, AF_INET);
    rtnl_neigh_set_ifindex(n, int(ifindex));
    rtnl_neigh_set_dst(n, dst.addr);
    rtnl_neigh_set_flags(n, NTF_USE);
    int rc = rtnl_neigh_add(sock.get(), n, NLM_F_CREATE);
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return false;
    }
    return true;
}

// Without the right to ask the kernel, one empty datagram to the discard
// port makes it resolve the address to send it.
bool provoke_resolution(uint32_t addr) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        set_last_error_from_errno();
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(discard_port);
    to.sin_addr.s_addr = addr;
    ssize_t sent = sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0)
        set_last_error_from_errno();
    close(fd);
    return sent == 0;
}

} // namespace

int hw_address_lookup(uint32_t addr, uint8_t mac[6]) {
    std::memset(mac, 0, 6);
    uint8_t found[6] = {};
    std::optional<route_choice> via = on_link_interface(addr);
    if (!via) {
        // Not on any subnet of ours: only an entry someone made can answer.
        if (!copy_known(addr, found)) {
            set_last_error(EHOSTUNREACH);
            return -1;
        }
        std::memcpy(mac, found, 6);
        return 0;
    }
    link_facts link;
    if (read_link(via->ifindex, link) != 0)
        return -1;
    if (via->local || (link.flags & (IFF_LOOPBACK | IFF_NOARP)))
        return answer_with_link(link, mac);
    if (copy_known_on(addr, via->ifindex, found)) {
        std::memcpy(mac, found, 6);
        return 0;
    }
    if (!start_resolution(addr, via->ifindex) &&
        !(last_error() == EPERM && provoke_resolution(addr)))
        return -1;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(hw_lookup_wait_ms);
    while (clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hw_lookup_poll_ms));
        if (copy_known_on(addr, via->ifindex, found)) {
            std::memcpy(mac, found, 6);
            return 0;
        }
    }
    set_last_error(EHOSTUNREACH);
    return -1;
}

} // namespace swl
