// Hostile datagrams on the sweep's ICMP sockets: the reply reader must stay
// inside the datagram and call a reply ours only where our identifier (raw)
// or the kernel's match (datagram) says so, whatever the header claims.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "discovery/read_echo_reply.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void check(swl::icmp_kind kind, const std::vector<uint8_t>& d) {
    const swl::echo_reply_view v = swl::read_echo_reply(kind, d.data(), d.size());
    size_t icmp = 0;
    if (kind == swl::icmp_kind::raw)
        icmp = d.empty() ? 0 : size_t(d[0] & 0x0f) * 4;
    const bool whole =
        !d.empty() && (kind == swl::icmp_kind::datagram || icmp >= 20) && d.size() >= icmp + 8;
    if (!whole) {
        require(!v.ours && v.seen[0] == 0 && v.seen[1] == 0, "a cut reply was read");
        return;
    }
    require(v.seen[0] == int8_t(d[icmp + 4]) && v.seen[1] == int8_t(d[icmp + 5]),
            "identifier read from the wrong place");
    if (kind == swl::icmp_kind::datagram)
        require(v.ours, "a whole datagram reply was refused");
    else
        require(v.ours == (d[icmp + 4] == 0x23 && d[icmp + 5] == 0x01), "wrong identifier taken");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exact-size copies, so that a read one byte past the datagram is caught.
    const std::vector<uint8_t> d(data, data + size);
    check(swl::icmp_kind::raw, d);
    check(swl::icmp_kind::datagram, d);
    // A plausible IPv4 header in front of the bytes, so the header-length
    // rule meets the identifier rule often.
    if (size >= 1) {
        std::vector<uint8_t> framed(size_t(data[0] & 0x0f) * 4, 0);
        if (!framed.empty())
            framed[0] = uint8_t(0x40 | (data[0] & 0x0f));
        framed.insert(framed.end(), data + 1, data + size);
        check(swl::icmp_kind::raw, framed);
    }
    return 0;
}
