/*
 * Collects a reply's children as raw bytes and encodes them as a root element around one
 * container. The add helpers only fix the byte order of a value; lengths and padding are worked
 * out in encode_message, so children may change freely until then.
 */
#include "reply_message.h"

#include "codec/tags.h"
#include "codec/tlv.h"

namespace devsim {
namespace {

// Rounds header plus payload up to a multiple of 4: with an 8-byte header, 5 bytes take 16.
uint64_t padded(uint64_t payload) {
    return (swl::tlv_header_size + payload + 3) & ~uint64_t(3);
}

void put_header(std::vector<uint8_t>& out, uint32_t tag, uint32_t length) {
    size_t at = out.size();
    out.resize(at + 8);
    swl::write_le32(out.data() + at, tag);
    swl::write_le32(out.data() + at + 4, length);
}

} // namespace

reply_message& reply_message::add(uint32_t t, std::vector<uint8_t> bytes) {
    children.push_back({t, std::move(bytes)});
    return *this;
}

reply_message& reply_message::add_byte(uint32_t t, int value) {
    return add(t, {static_cast<uint8_t>(value)});
}

reply_message& reply_message::add_text(uint32_t t, std::string_view text) {
    return add(t, std::vector<uint8_t>(text.begin(), text.end()));
}

reply_message& reply_message::add_le16(uint32_t t, uint16_t v) {
    return add(t, {uint8_t(v), uint8_t(v >> 8)});
}

reply_message& reply_message::add_le32(uint32_t t, uint32_t v) {
    std::vector<uint8_t> b(4);
    swl::write_le32(b.data(), v);
    return add(t, std::move(b));
}

reply_message& reply_message::add_ipv4_net(uint32_t t, uint32_t v) {
    return add(t, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

std::vector<uint8_t> encode_message(const reply_message& m) {
    uint64_t container_length = 0;
    for (const auto& c : m.children)
        container_length += padded(c.bytes.size());
    std::vector<uint8_t> out;
    out.reserve(16 + container_length);
    // The root's length adds the container's own 8-byte header: one 5-byte child gives 16 for the
    // container and 24 here.
    put_header(out, swl::tag_root, static_cast<uint32_t>(8 + container_length));
    put_header(out, m.tag, static_cast<uint32_t>(container_length));
    for (const auto& c : m.children) {
        put_header(out, c.tag, static_cast<uint32_t>(c.bytes.size()));
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
        // The child's header keeps the unpadded length, so a reader must round up to find the next
        // child.
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    return out;
}

} // namespace devsim
