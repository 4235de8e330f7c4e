#include "platform/interface_table.h"

#include "platform/interface_flags.h"
#include "platform/last_error.h"
#include "platform/netlink_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/route/addr.h>
#include <netlink/socket.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace swl {

namespace {

uint32_t prefix_mask(unsigned prefixlen) {
    uint32_t host = prefixlen == 0    ? 0
                    : prefixlen >= 32 ? 0xFFFFFFFFu
                                      : ~(0xFFFFFFFFu >> prefixlen);
    return htonl(host);
}

// The address an interface owns: IFA_LOCAL (libnl's "local").
bool row_of(rtnl_addr* a, ip_addr_row& row) {
    if (rtnl_addr_get_family(a) != AF_INET)
        return false;
    nl_addr* local = rtnl_addr_get_local(a);
    if (!local || nl_addr_get_family(local) != AF_INET || nl_addr_get_len(local) != 4)
        return false;
    std::memcpy(&row.addr, nl_addr_get_binary_addr(local), 4);
    row.ifindex = uint32_t(rtnl_addr_get_ifindex(a));
    row.mask = prefix_mask(unsigned(rtnl_addr_get_prefixlen(a)));
    return true;
}

// A sending socket bound to an address of an interface that is down fails,
// so such a row shows the address 0.0.0.0, which every caller skips. The
// flags come by ioctl: a netlink link dump, with every link's statistics
// and settings, cost more than the whole address dump. The address's label
// names its interface, which saves asking for the name by index.
bool interface_up(int fd, rtnl_addr* a, uint32_t ifindex) {
    unsigned flags = 0;
    const char* label = rtnl_addr_get_label(a);
    const int rc = label && *label ? read_interface_flags_by_name(fd, label, flags)
                                   : read_interface_flags(fd, ifindex, flags);
    return rc == 0 && (flags & IFF_UP) != 0;
}

} // namespace

int read_interface_table(std::vector<ip_addr_row>& rows) {
    rows.clear();
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    nl_cache_holder cache;
    int rc = rtnl_addr_alloc_cache(sock.get(), &cache.cache);
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    // The table's rows are copied out here; running out of memory is a failed
    // read, never an exception into the caller.
    try {
        rows.reserve(size_t(nl_cache_nitems(cache.cache)));
    } catch (const std::bad_alloc&) {
        set_last_error(ENOMEM);
        return -1;
    }
    for (nl_object* o = nl_cache_get_first(cache.cache); o; o = nl_cache_get_next(o)) {
        ip_addr_row row{};
        if (!row_of(reinterpret_cast<rtnl_addr*>(o), row))
            continue;
        if (!interface_up(nl_socket_get_fd(sock.get()), reinterpret_cast<rtnl_addr*>(o),
                          row.ifindex))
            row.addr = 0;
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ip_addr_row& a, const ip_addr_row& b) {
        return ntohl(a.addr) < ntohl(b.addr);
    });
    return 0;
}

} // namespace swl
