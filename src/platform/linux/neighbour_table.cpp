#include "platform/neighbour_table.h"

#include "platform/interface_flags.h"
#include "platform/last_error.h"
#include "platform/netlink_socket.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <netlink/addr.h>
#include <netlink/attr.h>
#include <netlink/cache.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <netlink/socket.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace swl {

namespace {

uint32_t type_of(int state) {
    if (state & (NUD_PERMANENT | NUD_NOARP))
        return neigh_type_static;
    if (state & (NUD_INCOMPLETE | NUD_FAILED))
        return neigh_type_invalid;
    if (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE))
        return neigh_type_dynamic;
    return neigh_type_other;
}

// The libnl template that names one entry: family, interface and address.
rtnl_neigh* entry_for(const neigh_row& row) {
    rtnl_neigh* n = rtnl_neigh_alloc();
    if (!n)
        return nullptr;
    nl_addr_holder dst(nl_addr_build(AF_INET, &row.addr, 4));
    if (!dst.addr) {
        rtnl_neigh_put(n);
        return nullptr;
    }
    rtnl_neigh_set_family(n, AF_INET);
    rtnl_neigh_set_ifindex(n, int(row.ifindex));
    rtnl_neigh_set_dst(n, dst.addr); // takes its own reference
    return n;
}

// Collects the rows of a reply; a row that cannot be stored ends the read.
struct rows_reply {
    std::vector<neigh_row>* rows;
    size_t limit; // rows wanted, 0 for all
    bool out_of_memory;
};

int on_neigh_message(nl_msg* msg, void* arg) {
    auto* reply = static_cast<rows_reply*>(arg);
    neigh_row row{};
    if (!neigh_row_of(nlmsg_hdr(msg), row) || (reply->limit && reply->rows->size() >= reply->limit))
        return NL_OK;
    try {
        reply->rows->push_back(row);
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

} // namespace

namespace {

// Sends msg and reads its replies (a dump's parts up to its end, or one
// entry) into rows. 0, or -1 with the last error set; a dump that the kernel
// marks as changed while it ran is a failure (libnl reports it).
int request_rows(netlink_socket& sock, nl_msg* msg, std::vector<neigh_row>& rows, size_t limit) {
    nl_cb_holder socket_cb{nl_socket_get_cb(sock.get())}; // a reference of our own
    nl_cb_holder cb{socket_cb.cb ? nl_cb_clone(socket_cb.cb) : nullptr};
    if (!cb.cb) {
        set_last_error(ENOMEM);
        return -1;
    }
    rows_reply reply{&rows, limit, false};
    nl_cb_set(cb.cb, NL_CB_VALID, NL_CB_CUSTOM, on_neigh_message, &reply);
    int rc = nl_send_auto(sock.get(), msg);
    if (rc >= 0)
        rc = nl_recvmsgs(sock.get(), cb.cb);
    if (reply.out_of_memory) {
        rows.clear();
        set_last_error(ENOMEM);
        return -1;
    }
    if (rc < 0) {
        rows.clear();
        sock.set_last_error_from(rc);
        return -1;
    }
    return 0;
}

// An RTM_*NEIGH request for IPv4 with the given interface and, when addr is
// set, the address.
nl_msg* neigh_request(int type, int flags, uint32_t ifindex, const uint32_t* addr, uint16_t state) {
    nl_msg* msg = nlmsg_alloc_simple(type, flags);
    if (!msg)
        return nullptr;
    ndmsg ndm{};
    ndm.ndm_family = AF_INET;
    ndm.ndm_ifindex = int(ifindex);
    ndm.ndm_state = state;
    if (nlmsg_append(msg, &ndm, sizeof ndm, NLMSG_ALIGNTO) < 0 ||
        (addr && nla_put(msg, NDA_DST, 4, addr) < 0)) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

} // namespace

// Parsed here rather than through libnl's neighbour object, which does not
// carry the entry's protocol (its mark).
bool neigh_row_of(nlmsghdr* h, neigh_row& row) {
    if (h->nlmsg_type != RTM_NEWNEIGH || !nlmsg_valid_hdr(h, sizeof(ndmsg)))
        return false;
    const auto* ndm = static_cast<const ndmsg*>(nlmsg_data(h));
    if (ndm->ndm_family != AF_INET)
        return false;
    nlattr* tb[NDA_MAX + 1] = {};
    if (nlmsg_parse(h, sizeof(ndmsg), tb, NDA_MAX, nullptr) < 0)
        return false;
    if (!tb[NDA_DST] || nla_len(tb[NDA_DST]) != 4)
        return false;
    std::memcpy(&row.addr, nla_data(tb[NDA_DST]), 4);
    row.ifindex = uint32_t(ndm->ndm_ifindex);
    if (tb[NDA_LLADDR]) {
        row.hw_len = std::min<uint32_t>(uint32_t(nla_len(tb[NDA_LLADDR])), hw_addr_field);
        std::memcpy(row.hw_addr, nla_data(tb[NDA_LLADDR]), row.hw_len);
    }
    if (tb[NDA_PROTOCOL] && nla_len(tb[NDA_PROTOCOL]) >= 1)
        row.protocol = nla_get_u8(tb[NDA_PROTOCOL]);
    row.state = ndm->ndm_state;
    row.type = type_of(row.state);
    return true;
}

bool neigh_permanent(const neigh_row& row) {
    return (row.state & NUD_PERMANENT) != 0;
}

int read_neighbour_entry(uint32_t addr, uint32_t ifindex, neigh_row& row) {
    netlink_socket sock;
    if (!sock.ok())
        return -1;
    nl_msg_holder msg{neigh_request(RTM_GETNEIGH, 0, ifindex, &addr, 0)};
    if (!msg.msg) {
        set_last_error(ENOMEM);
        return -1;
    }
    std::vector<neigh_row> rows;
    if (request_rows(sock, msg.msg, rows, 1) != 0) // one reply: the entry or an error
        return -1;
    if (rows.empty()) {
        set_last_error(ENOENT);
        return -1;
    }
    row = rows.front();
    return 0;
}

int read_neighbour_table(std::vector<neigh_row>& rows) {
    rows.clear();
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    nl_msg_holder msg{neigh_request(RTM_GETNEIGH, NLM_F_DUMP, 0, nullptr, 0)};
    if (!msg.msg) {
        set_last_error(ENOMEM);
        return -1;
    }
    if (request_rows(sock, msg.msg, rows, 0) != 0)
        return -1;
    std::stable_sort(rows.begin(), rows.end(), [](const neigh_row& a, const neigh_row& b) {
        if (a.ifindex != b.ifindex)
            return a.ifindex < b.ifindex;
        return ntohl(a.addr) < ntohl(b.addr);
    });
    return 0;
}

int create_neighbour_entry(const neigh_row& row) {
    if (row.hw_len == 0 || row.hw_len > hw_addr_field) {
        set_last_error(EINVAL);
        return -1;
    }
    // The kernel keys every neighbour of a loopback or point-to-point link as
    // 0.0.0.0, so an entry there would never be found again by its address.
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    unsigned flags = 0;
    if (read_interface_flags(nl_socket_get_fd(sock.get()), row.ifindex, flags) != 0)
        return -1;
    if (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) {
        set_last_error(EINVAL);
        return -1;
    }
    // REPLACE: an entry that appeared since the caller cleared the address
    // is overwritten rather than left as it was. libnl's neighbour object
    // cannot carry the mark, so the message is built here.
    nl_msg_holder msg{neigh_request(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, row.ifindex,
                                    &row.addr, NUD_PERMANENT)};
    if (!msg.msg || nla_put(msg.msg, NDA_LLADDR, int(row.hw_len), row.hw_addr) < 0 ||
        (row.protocol && nla_put_u8(msg.msg, NDA_PROTOCOL, row.protocol) < 0)) {
        set_last_error(ENOMEM);
        return -1;
    }
    int rc = nl_send_auto(sock.get(), msg.msg);
    if (rc >= 0)
        rc = nl_wait_for_ack(sock.get());
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    return 0;
}

int delete_neighbour_entry(const neigh_row& row) {
    netlink_socket sock(netlink_socket::reuse);
    if (!sock.ok())
        return -1;
    nl_object_holder entry(reinterpret_cast<nl_object*>(entry_for(row)));
    if (!entry.obj) {
        set_last_error(ENOMEM);
        return -1;
    }
    int rc = rtnl_neigh_delete(sock.get(), reinterpret_cast<rtnl_neigh*>(entry.obj), 0);
    if (rc < 0) {
        sock.set_last_error_from(rc);
        return -1;
    }
    return 0;
}

} // namespace swl
