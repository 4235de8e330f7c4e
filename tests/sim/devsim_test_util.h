// Request bodies written out byte by byte, a device with a known account and
// predictable session ids, and a reader for flat replies.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command_handlers.h"
#include "device_state.h"
#include "wire_bytes.h"

namespace devsim_test {

using wire_bytes::bytes;
using wire_bytes::cat;
using wire_bytes::element;
using wire_bytes::put_le32;
using wire_bytes::text;

// "vorn_cmd", root, container over the given encoded children.
inline bytes command(uint32_t tag, const bytes& children = {}) {
    // Neither length counts its own header or the text: with no children the root length is 8, the
    // container length 0 and the body 24 bytes. The children must already be encoded with their
    // padding.
    return cat({text("vorn_cmd"), wire_bytes::header(0x564F524E, uint32_t(8 + children.size())),
                wire_bytes::header(tag, uint32_t(children.size())), children});
}

// What read_reply found, with the children in wire order. When ok is false, the tag and the
// children read before the fault may still be filled in, so check ok first.
struct reply_view {
    uint32_t tag = 0;
    std::vector<std::pair<uint32_t, bytes>> children;
    bool ok = false;

    // Returns the first child with the tag, or nullptr. The pointer leads into this view, so copy
    // the bytes if they must outlive it.
    const bytes* child(uint32_t t) const {
        for (const auto& c : children)
            if (c.first == t)
                return &c.second;
        return nullptr;
    }
    // The result is one signed byte, so ff reads as -1. A missing or empty result gives 999, which
    // no signed byte can equal.
    int result() const {
        const bytes* r = child(0x1000001);
        return r && !r->empty() ? int(int8_t((*r)[0])) : 999;
    }
};

inline uint32_t get32(const uint8_t* p) {
    // The top byte is cast before the shift because a value of 0x80 or more would not fit a signed
    // int. The caller must supply four readable bytes.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Reads a reply body; ok only when it is exactly one well-formed message.
inline reply_view read_reply(const bytes& body) {
    reply_view v;
    // 16 bytes are the two headers that every reply has; "NROV" is the magic 0x564F524E as its
    // low-first bytes read.
    if (body.size() < 16 || std::memcmp(body.data(), "NROV", 4) != 0)
        return v;
    // Both lengths must end exactly at the end of the body: a 40-byte reply needs a root length of
    // 32 and a container length of 24.
    if (get32(body.data() + 4) + 8 != body.size() || get32(body.data() + 12) + 16 != body.size())
        return v;
    v.tag = get32(body.data() + 8);
    size_t at = 16;
    while (at < body.size()) {
        if (at + 8 > body.size())
            return v;
        uint32_t t = get32(body.data() + at), n = get32(body.data() + at + 4);
        if (at + 8 + n > body.size())
            return v;
        v.children.emplace_back(
            t, bytes(body.begin() + long(at) + 8, body.begin() + long(at + 8 + n)));
        // Steps over the leaf and its padding to the next multiple of four: a 5-byte value takes
        // 16 bytes. If the last leaf lacks its padding, this lands beyond the end and ok stays
        // false.
        at += (8 + n + 3) & ~size_t(3);
    }
    v.ok = at == body.size();
    return v;
}

// A device with account admin/admin and session ids 01 02 03 ..., then 11 12 13 ...
inline devsim::device_state test_device() {
    devsim::device_state st;
    st.id.name = "dev-11";
    st.id.location = "rack 1";
    st.id.serial = "SN0011";
    st.id.mac = {0x02, 0x5e, 0x00, 0x00, 0x01, 0x0b};
    st.id.config_port = 443;
    st.net = {0x0a00000b, 0xffffff00, 0x0a000001, 0, 0, 0};
    st.accounts = {{"admin", "admin", 1, 1}};
    st.config = text("hostname=dev-11\n");
    // Shared ownership keeps the counter alive after this function returns, and copies of the
    // callable go on counting together.
    auto counter = std::make_shared<uint8_t>(0);
    st.random_bytes = [counter](uint8_t* p, size_t n) {
        // Each call moves the base up by 0x10. The cast drops the overflow, so the seventeenth
        // call repeats the first one's bytes.
        uint8_t base = uint8_t(*counter * 0x10);
        for (size_t i = 0; i < n; ++i)
            p[i] = uint8_t(base + i + 1);
        ++*counter;
    };
    return st;
}

inline reply_view call(devsim::device_state& st, const bytes& body,
                       const std::vector<devsim::fault>& faults = {}) {
    // Only the body is passed on. An HTTP error with an empty body shows up as ok == false and
    // result() == 999; tests that need the status call handle_command themselves.
    auto plan = devsim::handle_command(body.data(), body.size(), st, faults);
    return read_reply(plan.body);
}

// A session that has logged in as admin.
inline bytes logged_in(devsim::device_state& st) {
    // The order matters: the login has to carry the id that the handshake returned. This draws the
    // device's first id, so a later handshake on the same state gets 11 12 13 and so on.
    auto hs = call(st, command(0x1010810));
    bytes sid = *hs.child(0x1000000);
    call(st, command(0x1010820, cat({element(0x1000000, sid), element(0x1000020, text("admin")),
                                     element(0x1000021, text("admin"))})));
    return sid;
}

} // namespace devsim_test
