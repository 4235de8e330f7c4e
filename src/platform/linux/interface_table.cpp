#include "platform/interface_table.h"

#include "platform/last_error.h"
#include "platform/linux/interface_flags.h"
#include "platform/linux/netlink_socket.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/attr.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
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

// A sending socket bound to an address of an interface that is down fails,
// so such a row shows the address 0.0.0.0, which every caller skips. The
// flags come by ioctl: a netlink link dump, with every link's statistics
// and settings, cost more than the whole address dump. The address's label
// names its interface, which saves asking for the name by index.
bool interface_up(int fd, const char* label, uint32_t ifindex) {
    unsigned flags = 0;
    const int rc = label ? read_interface_flags_by_name(fd, label, flags)
                         : read_interface_flags(fd, ifindex, flags);
    return rc == 0 && (flags & IFF_UP) != 0;
}

// The rows of the dump as they come, each with its label (or none) for the
// up/down check.
struct addr_reply {
    std::vector<ip_addr_row>* rows;
    std::vector<std::array<char, IFNAMSIZ>>* labels;
};

// The address an interface owns: IFA_LOCAL. The message is parsed here, as
// the neighbour rows are, rather than through libnl's address cache, whose
// objects cost more than the dump itself. False (a row that cannot be
// stored) ends the read.
bool on_addr_reply(nlmsghdr* h, void* arg) {
    auto* reply = static_cast<addr_reply*>(arg);
    if (h->nlmsg_type != RTM_NEWADDR || !nlmsg_valid_hdr(h, sizeof(ifaddrmsg)))
        return true;
    const auto* ifa = static_cast<const ifaddrmsg*>(nlmsg_data(h));
    nlattr* tb[IFA_MAX + 1] = {};
    if (ifa->ifa_family != AF_INET || nlmsg_parse(h, sizeof(ifaddrmsg), tb, IFA_MAX, nullptr) < 0)
        return true;
    if (!tb[IFA_LOCAL] || nla_len(tb[IFA_LOCAL]) != 4)
        return true;
    ip_addr_row row{};
    std::memcpy(&row.addr, nla_data(tb[IFA_LOCAL]), 4);
    row.ifindex = ifa->ifa_index;
    row.mask = prefix_mask(ifa->ifa_prefixlen);
    std::array<char, IFNAMSIZ> label{};
    if (tb[IFA_LABEL] && nla_len(tb[IFA_LABEL]) > 0)
        nla_strlcpy(label.data(), tb[IFA_LABEL], label.size());
    try {
        reply->rows->push_back(row);
        reply->labels->push_back(label);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One dump into rows and labels, in the session (or none): 0, or the
// failure (-1 with the last error set); dump_changed when the kernel marked
// the dump as changed while it ran.
int dump_addresses(std::vector<ip_addr_row>& rows, std::vector<std::array<char, IFNAMSIZ>>& labels,
                   bool& dump_changed, table_session* session) {
    rows.clear();
    labels.clear();
    dump_changed = false;
    netlink_socket sock(netlink_socket::reuse, session);
    if (!sock.ok())
        return -1;
    nl_msg_ptr msg(nlmsg_alloc_simple(RTM_GETADDR, NLM_F_DUMP));
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET; // the kernel leaves the other families out
    if (!msg || nlmsg_append(msg.get(), &ifa, sizeof ifa, NLMSG_ALIGNTO) < 0) {
        set_last_error(ENOMEM);
        return -1;
    }
    addr_reply reply{&rows, &labels};
    // Running out of memory is a failed read, never an exception into the
    // caller.
    const int rc = netlink_request(sock, msg.get(), on_addr_reply, &reply);
    if (rc != 0) {
        dump_changed = rc == netlink_dump_changed;
        return -1;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!interface_up(nl_socket_get_fd(sock.get()), labels[i][0] ? labels[i].data() : nullptr,
                          rows[i].ifindex))
            rows[i].addr = 0;
    }
    return 0;
}

} // namespace

int read_interface_table(std::vector<ip_addr_row>& rows, table_session* session) {
    // A dump that changed under way is asked again, a few times, as libnl's
    // address cache did.
    constexpr int attempts = 4;
    std::vector<std::array<char, IFNAMSIZ>> labels;
    bool dump_changed = true;
    int rc = -1;
    for (int i = 0; i < attempts && dump_changed; ++i)
        rc = dump_addresses(rows, labels, dump_changed, session);
    if (rc != 0) {
        rows.clear();
        return -1;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ip_addr_row& a, const ip_addr_row& b) {
        return ntohl(a.addr) < ntohl(b.addr);
    });
    return 0;
}

} // namespace swl
