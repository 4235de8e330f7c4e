#include "platform/hw_address_resolver.h"

#include "platform/interface_table.h"
#include "platform/last_error.h"
#include "platform/linux/netlink_socket.h"
#include "platform/neighbour_table.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netlink/addr.h>
#include <netlink/errno.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <netlink/socket.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <new>
#include <optional>

namespace swl {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint16_t discard_port = 9;
// NOARP: broadcast, multicast and loopback neighbours, whose address is fixed.
constexpr int usable_states =
    NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;
// Room for the changes of a busy table between two reads; an overflow only
// costs one read of the table.
constexpr int report_queue_bytes = 1 << 20;
// Reads of the report queue per collect(), each one datagram of changes.
constexpr int report_reads_per_collect = 4096;

bool usable(const neigh_row& r) {
    return r.hw_len == 6 && (r.state & usable_states);
}

struct route_choice {
    bool local = false; // addr is one of the host's own
    uint32_t ifindex = 0;
};

// The interface whose subnet holds addr, the longest mask winning.
std::optional<route_choice> on_link_interface(const std::vector<ip_addr_row>& rows, uint32_t addr) {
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

// Any interface's usable entry for addr, from the whole table.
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

// Asks the kernel to resolve addr on ifindex (NTF_USE: create the entry if
// need be and start its probes), without sending anything of our own.
bool start_resolution(netlink_socket& sock, uint32_t addr, uint32_t ifindex) {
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

struct open_lookup {
    uint32_t addr;
    uint32_t ifindex;
};

} // namespace

struct resolver_state {
    netlink_socket requests;
    netlink_socket reports; // subscribed to neighbour changes, never blocks
    bool reporting = false;
    bool interfaces_read = false;
    std::vector<ip_addr_row> interfaces; // read once, at the first lookup
    std::map<uint32_t, link_facts> links;
    std::vector<open_lookup> open;
    clock_type::time_point last_recheck = clock_type::now();
    // Filled by the report callback during collect().
    std::vector<hw_resolved>* done = nullptr;

    const link_facts* link(uint32_t ifindex) {
        auto it = links.find(ifindex);
        if (it != links.end())
            return &it->second;
        link_facts facts;
        if (read_link(ifindex, facts) != 0)
            return nullptr;
        try {
            return &links.emplace(ifindex, facts).first->second;
        } catch (const std::bad_alloc&) {
            set_last_error(ENOMEM);
            return nullptr;
        }
    }

    // Hands over the open lookup that the row answers, if any.
    void take(const neigh_row& row) {
        if (!usable(row))
            return;
        auto it = std::find_if(open.begin(), open.end(), [&](const open_lookup& l) {
            return l.addr == row.addr && l.ifindex == row.ifindex;
        });
        if (it == open.end())
            return;
        hw_resolved r{row.addr, {}};
        std::memcpy(r.mac, row.hw_addr, 6);
        // Runs inside libnl's callbacks: no exception may leave it, so a
        // lookup that cannot be handed over stays open until the caller
        // gives up on it.
        try {
            done->push_back(r);
        } catch (const std::bad_alloc&) {
            return;
        }
        open.erase(it);
    }

    // Every open lookup read back from one dump of the table.
    void recheck() {
        last_recheck = clock_type::now();
        std::vector<neigh_row> rows;
        if (read_neighbour_table(rows) != 0)
            return;
        for (const neigh_row& row : rows)
            take(row);
    }
};

namespace {

int on_report_message(nl_msg* msg, void* arg) {
    neigh_row row{};
    if (neigh_row_of(nlmsg_hdr(msg), row))
        static_cast<resolver_state*>(arg)->take(row);
    return NL_OK;
}

} // namespace

hw_address_resolver::hw_address_resolver() : s_(new (std::nothrow) resolver_state) {
    if (!s_ || !s_->reports.ok())
        return;
    nl_sock* sock = s_->reports.get();
    nl_socket_disable_seq_check(sock);
    if (nl_socket_add_membership(sock, RTNLGRP_NEIGH) < 0 || nl_socket_set_nonblocking(sock) < 0 ||
        nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, on_report_message, s_.get()) < 0)
        return;
    nl_socket_set_buffer_size(sock, report_queue_bytes, 0);
    s_->reporting = true;
}

hw_address_resolver::~hw_address_resolver() = default;

socket_handle hw_address_resolver::event_fd() const {
    return s_ && s_->reporting ? nl_socket_get_fd(s_->reports.get()) : no_socket;
}

size_t hw_address_resolver::pending() const {
    return s_ ? s_->open.size() : 0;
}

hw_lookup_state hw_address_resolver::start(uint32_t addr, uint8_t mac[6]) {
    std::memset(mac, 0, 6);
    if (!s_) {
        set_last_error(ENOMEM);
        return hw_lookup_state::unresolvable;
    }
    resolver_state& s = *s_;
    if (!s.interfaces_read) {
        if (read_interface_table(s.interfaces) != 0)
            return hw_lookup_state::unresolvable;
        s.interfaces_read = true;
    }
    for (const open_lookup& l : s.open)
        if (l.addr == addr)
            return hw_lookup_state::pending;

    uint8_t found[6] = {};
    const std::optional<route_choice> via = on_link_interface(s.interfaces, addr);
    if (!via) {
        // Not on any subnet of ours: only an entry someone made can answer.
        if (!copy_known(addr, found)) {
            set_last_error(EHOSTUNREACH);
            return hw_lookup_state::unresolvable;
        }
        std::memcpy(mac, found, 6);
        return hw_lookup_state::known;
    }
    const link_facts* link = s.link(via->ifindex);
    if (!link)
        return hw_lookup_state::unresolvable;
    // The interface's own address answers for itself, and for every
    // neighbour on a link without ARP (loopback: the kernel keys all of them
    // as one).
    if (via->local || (link->flags & (IFF_LOOPBACK | IFF_NOARP))) {
        if (!link->has_mac) {
            set_last_error(EADDRNOTAVAIL);
            return hw_lookup_state::unresolvable;
        }
        std::memcpy(mac, link->mac, 6);
        return hw_lookup_state::known;
    }
    if (copy_known_on(addr, via->ifindex, found)) {
        std::memcpy(mac, found, 6);
        return hw_lookup_state::known;
    }
    if (!start_resolution(s.requests, addr, via->ifindex) &&
        !(last_error() == EPERM && provoke_resolution(addr)))
        return hw_lookup_state::unresolvable;
    // The request may have made a fixed entry at once (a broadcast address).
    if (copy_known_on(addr, via->ifindex, found)) {
        std::memcpy(mac, found, 6);
        return hw_lookup_state::known;
    }
    try {
        s.open.push_back(open_lookup{addr, via->ifindex});
    } catch (const std::bad_alloc&) {
        set_last_error(ENOMEM);
        return hw_lookup_state::unresolvable;
    }
    return hw_lookup_state::pending;
}

void hw_address_resolver::collect(std::vector<hw_resolved>& done) {
    if (!s_ || s_->open.empty())
        return;
    resolver_state& s = *s_;
    s.done = &done;
    bool overflowed = !s.reporting;
    if (s.reporting) {
        // Every queued report; an overflowed queue lost some, so the table
        // is read instead.
        for (int i = 0; i < report_reads_per_collect && !s.open.empty(); ++i) {
            const int rc = nl_recvmsgs_default(s.reports.get());
            if (rc >= 0)
                continue;
            if (rc != -NLE_AGAIN)
                overflowed = true;
            break;
        }
    }
    if (!s.open.empty() && (overflowed || clock_type::now() - s.last_recheck >=
                                              std::chrono::milliseconds(hw_resolver_recheck_ms)))
        s.recheck();
    s.done = nullptr;
}

} // namespace swl
