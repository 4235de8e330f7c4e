#include "platform/neighbour_table.h"

#include "platform/last_error.h"
#include "platform/linux/interface_flags.h"
#include "platform/linux/netlink_socket.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <netlink/attr.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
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

// Collects the rows of a reply; false (a row that cannot be stored) ends the
// read.
struct rows_reply {
    std::vector<neigh_row>* rows;
    size_t limit; // rows wanted, 0 for all
};

bool on_neigh_reply(nlmsghdr* h, void* arg) {
    auto* reply = static_cast<rows_reply*>(arg);
    neigh_row row{};
    if (!neigh_row_of(h, row) || (reply->limit && reply->rows->size() >= reply->limit))
        return true;
    try {
        reply->rows->push_back(row);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// An RTM_*NEIGH request for IPv4 with the given interface and, when addr is
// set, the address.
nl_msg_ptr neigh_request(int type, int flags, uint32_t ifindex, const uint32_t* addr,
                         uint16_t state) {
    nl_msg_ptr msg(nlmsg_alloc_simple(type, flags));
    if (!msg)
        return nullptr;
    ndmsg ndm{};
    ndm.ndm_family = AF_INET;
    ndm.ndm_ifindex = int(ifindex);
    ndm.ndm_state = state;
    if (nlmsg_append(msg.get(), &ndm, sizeof ndm, NLMSG_ALIGNTO) < 0 ||
        (addr && nla_put(msg.get(), NDA_DST, 4, addr) < 0))
        return nullptr;
    return msg;
}

// The request of one change, or null with the last error set when it is not
// to be sent at all.
nl_msg_ptr change_request(int fd, const neigh_change& change) {
    const neigh_row& row = change.row;
    if (change.op == neigh_change::remove) {
        nl_msg_ptr msg = neigh_request(RTM_DELNEIGH, 0, row.ifindex, &row.addr, 0);
        if (!msg)
            set_last_error(ENOMEM);
        return msg;
    }
    if (row.hw_len == 0 || row.hw_len > hw_addr_field) {
        set_last_error(EINVAL);
        return nullptr;
    }
    // The kernel keys every neighbour of a loopback or point-to-point link as
    // 0.0.0.0, so an entry there would never be found again by its address.
    unsigned flags = 0;
    if (read_interface_flags(fd, row.ifindex, flags) != 0)
        return nullptr;
    if (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) {
        set_last_error(EINVAL);
        return nullptr;
    }
    // REPLACE: an entry that appeared since the caller cleared the address
    // is overwritten rather than left as it was. libnl's neighbour object
    // cannot carry the mark, so the message is built here.
    nl_msg_ptr msg = neigh_request(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, row.ifindex,
                                   &row.addr, NUD_PERMANENT);
    if (!msg || nla_put(msg.get(), NDA_LLADDR, int(row.hw_len), row.hw_addr) < 0 ||
        (row.protocol && nla_put_u8(msg.get(), NDA_PROTOCOL, row.protocol) < 0)) {
        set_last_error(ENOMEM);
        return nullptr;
    }
    return msg;
}

void sort_rows(std::vector<neigh_row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const neigh_row& a, const neigh_row& b) {
        if (a.ifindex != b.ifindex)
            return a.ifindex < b.ifindex;
        return ntohl(a.addr) < ntohl(b.addr);
    });
}

// change_neighbour_entries over n changes; read_neighbour_table is this
// with none.
int change_entries(neigh_change* changes, size_t n, std::vector<neigh_row>* table,
                   table_session* session) {
    if (table)
        table->clear();
    netlink_socket sock(netlink_socket::reuse, session);
    if (!sock.ok()) {
        const int error = last_error();
        for (size_t i = 0; i < n; ++i)
            changes[i].error = error;
        return -1;
    }
    std::vector<nl_msg_ptr> requests;
    std::vector<nl_msg*> sent;
    std::vector<size_t> sent_change; // which change each sent request makes
    std::vector<int> errors;
    nl_msg_ptr dump;
    try {
        for (size_t i = 0; i < n; ++i) {
            changes[i].error = 0;
            requests.push_back(change_request(nl_socket_get_fd(sock.get()), changes[i]));
            if (!requests.back()) {
                changes[i].error = last_error();
                continue;
            }
            sent.push_back(requests.back().get());
            sent_change.push_back(i);
        }
        errors.resize(sent.size());
    } catch (const std::bad_alloc&) {
        for (size_t i = 0; i < n; ++i)
            changes[i].error = ENOMEM;
        set_last_error(ENOMEM);
        return -1;
    }
    if (table) {
        dump = neigh_request(RTM_GETNEIGH, NLM_F_DUMP, 0, nullptr, 0);
        if (!dump) {
            set_last_error(ENOMEM);
            return -1;
        }
    }
    rows_reply reply{table, 0};
    // A dump that the kernel marks as changed while it ran is a failure.
    const int rc = netlink_batch(sock, sent.data(), sent.size(), errors.data(), dump.get(),
                                 on_neigh_reply, &reply);
    for (size_t k = 0; k < sent.size(); ++k)
        changes[sent_change[k]].error = errors[k];
    if (rc != 0) {
        if (table)
            table->clear();
        return -1;
    }
    if (table)
        sort_rows(*table);
    for (size_t i = 0; i < n; ++i) {
        if (changes[i].error != 0) {
            set_last_error(changes[i].error);
            return -1;
        }
    }
    return 0;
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
    nl_msg_ptr msg = neigh_request(RTM_GETNEIGH, 0, ifindex, &addr, 0);
    if (!msg) {
        set_last_error(ENOMEM);
        return -1;
    }
    std::vector<neigh_row> rows;
    rows_reply reply{&rows, 1}; // one reply: the entry or an error
    if (netlink_request(sock, msg.get(), on_neigh_reply, &reply) != 0)
        return -1;
    if (rows.empty()) {
        set_last_error(ENOENT);
        return -1;
    }
    row = rows.front();
    return 0;
}

int read_neighbour_table(std::vector<neigh_row>& rows, table_session* session) {
    return change_entries(nullptr, 0, &rows, session);
}

int create_neighbour_entry(const neigh_row& row, table_session* session) {
    neigh_change change{neigh_change::create, row, 0};
    return change_entries(&change, 1, nullptr, session);
}

int delete_neighbour_entry(const neigh_row& row, table_session* session) {
    neigh_change change{neigh_change::remove, row, 0};
    return change_entries(&change, 1, nullptr, session);
}

int change_neighbour_entries(std::vector<neigh_change>& changes, std::vector<neigh_row>* table,
                             table_session* session) {
    return change_entries(changes.data(), changes.size(), table, session);
}

} // namespace swl
