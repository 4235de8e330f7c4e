#include "platform/interface_table.h"

#include "platform/interface_flags.h"
#include "platform/last_error.h"
#include "platform/netlink_socket.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/attr.h>
#include <netlink/errno.h>
#include <netlink/handlers.h>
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
// up/down check; a row that cannot be stored ends the read.
struct addr_reply {
    std::vector<ip_addr_row>* rows;
    std::vector<std::array<char, IFNAMSIZ>>* labels;
    bool out_of_memory;
};

// The address an interface owns: IFA_LOCAL. The message is parsed here, as
// the neighbour rows are, rather than through libnl's address cache, whose
// objects cost more than the dump itself.
int on_addr_message(nl_msg* msg, void* arg) {
    auto* reply = static_cast<addr_reply*>(arg);
    nlmsghdr* h = nlmsg_hdr(msg);
    if (h->nlmsg_type != RTM_NEWADDR || !nlmsg_valid_hdr(h, sizeof(ifaddrmsg)))
        return NL_OK;
    const auto* ifa = static_cast<const ifaddrmsg*>(nlmsg_data(h));
    nlattr* tb[IFA_MAX + 1] = {};
    if (ifa->ifa_family != AF_INET || nlmsg_parse(h, sizeof(ifaddrmsg), tb, IFA_MAX, nullptr) < 0)
        return NL_OK;
    if (!tb[IFA_LOCAL] || nla_len(tb[IFA_LOCAL]) != 4)
        return NL_OK;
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
        reply->out_of_memory = true;
        return NL_STOP;
    }
    return NL_OK;
}

struct nl_msg_holder {
    nl_msg* msg;
    ~nl_msg_holder() {
        if (msg)
            nlmsg_free(msg);
    }
};

struct nl_cb_holder {
    nl_cb* cb;
    ~nl_cb_holder() {
        if (cb)
            nl_cb_put(cb);
    }
};

// One dump into rows and labels, on the thread's kept socket: 0, or the
// failure (-1 with the last error set); dump_changed when the kernel marked
// the dump as changed while it ran.
int dump_addresses(std::vector<ip_addr_row>& rows, std::vector<std::array<char, IFNAMSIZ>>& labels,
                   bool& dump_changed) {
    rows.clear();
    labels.clear();
    dump_changed = false;
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    nl_msg_holder msg{nlmsg_alloc_simple(RTM_GETADDR, NLM_F_DUMP)};
    nl_cb_holder socket_cb{nl_socket_get_cb(sock.get())}; // a reference of our own
    nl_cb_holder cb{socket_cb.cb ? nl_cb_clone(socket_cb.cb) : nullptr};
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET; // the kernel leaves the other families out
    if (!msg.msg || !cb.cb || nlmsg_append(msg.msg, &ifa, sizeof ifa, NLMSG_ALIGNTO) < 0) {
        set_last_error(ENOMEM);
        return -1;
    }
    addr_reply reply{&rows, &labels, false};
    nl_cb_set(cb.cb, NL_CB_VALID, NL_CB_CUSTOM, on_addr_message, &reply);
    int rc = nl_send_auto(sock.get(), msg.msg);
    if (rc >= 0)
        rc = nl_recvmsgs(sock.get(), cb.cb); // the dump to its end
    // Running out of memory is a failed read, never an exception into the
    // caller.
    if (reply.out_of_memory) {
        set_last_error(ENOMEM);
        return -1;
    }
    if (rc < 0) {
        dump_changed = rc == -NLE_DUMP_INTR;
        sock.set_last_error_from(rc); // the socket, with the dump's rest unread, is not kept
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

int read_interface_table(std::vector<ip_addr_row>& rows) {
    // A dump that changed under way is asked again, a few times, as libnl's
    // address cache did.
    constexpr int attempts = 4;
    std::vector<std::array<char, IFNAMSIZ>> labels;
    bool dump_changed = true;
    int rc = -1;
    for (int i = 0; i < attempts && dump_changed; ++i)
        rc = dump_addresses(rows, labels, dump_changed);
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
