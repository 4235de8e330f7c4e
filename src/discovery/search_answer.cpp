#include "discovery/search_answer.h"

#include <cstring>

#include "codec/tags.h"
#include "codec/tlv.h"

namespace swl {
namespace {

enum class field_rule : uint8_t { exactly, at_most };

// A payload is copied over its field without clearing it first, so a shorter
// later text keeps the end of an earlier one; the field's last byte is never
// written, which keeps every text terminated.
void copy_text(char* field, const uint8_t* payload, uint32_t length) {
    const size_t n = strnlen(reinterpret_cast<const char*>(payload), length);
    std::memcpy(field, payload, n);
}

bool length_ok(uint32_t length, field_rule rule, uint32_t limit) {
    return rule == field_rule::exactly ? length == limit : length <= limit;
}

// Applies one child of the discovery container; false drops the answer.
bool apply_field(const tlv_elem& field, search_dev& dev) {
    // Field tags have no container bit, so every recognised field is a leaf.
    if (field.held != tlv_payload::bytes || !field.bytes)
        return true;
    const uint32_t length = field.length;
    const uint8_t* p = field.bytes;

    auto exactly = [&](uint32_t n) { return length_ok(length, field_rule::exactly, n); };
    auto at_most = [&](uint32_t n) { return length_ok(length, field_rule::at_most, n); };
    auto address = [&](uint32_t& slot) {
        if (!exactly(4))
            return false;
        std::memcpy(&slot, p, 4);
        return true;
    };
    auto text = [&](char* slot, size_t room) {
        if (!at_most(uint32_t(room - 1)))
            return false;
        copy_text(slot, p, length);
        return true;
    };

    switch (field.tag & tag_instance_mask) {
    case tag_session_id:
        return exactly(16);
    case tag_ip:
        return address(dev.ip);
    case tag_netmask:
        return address(dev.netmask);
    case tag_gateway:
        return address(dev.gateway);
    case tag_dns: {
        const uint32_t instance = (field.tag >> 12) & 0xF;
        uint32_t unused = 0;
        return address(instance == 0 ? dev.dns1 : instance == 1 ? dev.dns2 : unused);
    }
    case tag_disc_word:
        return exactly(4);
    case tag_serial:
        return text(dev.serial, sizeof dev.serial);
    case tag_mac:
        if (!exactly(6))
            return false;
        std::memcpy(dev.mac, p, 6);
        return true;
    case tag_model:
        return text(dev.model, sizeof dev.model);
    case tag_aux_text:
    case tag_aux_text_alt:
        return text(dev.aux_text, sizeof dev.aux_text);
    case tag_name:
        return text(dev.name, sizeof dev.name);
    case tag_location:
        return text(dev.location, sizeof dev.location);
    case tag_host:
        return address(dev.host);
    case tag_ipflag:
        if (!exactly(1))
            return false;
        dev.ipflag = p[0];
        return true;
    case tag_config_port:
        if (!exactly(2))
            return false;
        dev.configPort = read_le16(p);
        return true;
    default:
        return true; // unknown fields are skipped
    }
}

bool is_container_with(const tlv_elem* e, uint32_t tag) {
    return e && e->tag == tag && tlv_is_container(e) && e->held == tlv_payload::children &&
           e->children;
}

} // namespace

int decode_search_answer(const uint8_t* data, size_t size, search_dev* out) {
    if (!out)
        return -1;
    *out = search_dev{};
    // Size rule: the root's length field is everything after its header.
    if (!data || size < tlv_header_size)
        return -1;
    const uint32_t root_length = read_le32(data + 4);
    if (uint64_t(size) - tlv_header_size != root_length)
        return -1;

    // Decode the whole message; the codec bounds every child by its parent.
    tlv_ptr root(tlv_new());
    if (!root || tlv_set(root.get(), read_le32(data), root_length, data + tlv_header_size) != 0)
        return -1;

    // One discovery container under the root, nothing else.
    if (!is_container_with(root.get(), tag_root) || root->children->count != 1)
        return -1;
    const tlv_elem* container = tlv_first_child(root.get());
    if (!is_container_with(container, tag_discovery))
        return -1;

    // Fields into a zeroed scratch record; any broken length rule drops all.
    search_dev scratch{};
    for (const tlv_elem* f = tlv_first_child(container); f; f = f->next)
        if (!apply_field(*f, scratch))
            return -1;
    *out = scratch;
    return 0;
}

void finish_search_answer(search_dev* dev, uint32_t source_addr, uint32_t local_addr,
                          const uint8_t (&resolved_mac)[6]) {
    dev->ip = source_addr;
    dev->svrflag = 1;
    std::memcpy(dev->resolved_mac, resolved_mac, 6);
    if (std::strncmp(dev->model, "VGX-", 4) == 0)
        dev->host = local_addr;
}

} // namespace swl
