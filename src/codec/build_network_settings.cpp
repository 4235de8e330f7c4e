#include <cstring>

#include "codec/builders.h"
#include "codec/tags.h"
#include "codec/tlv_internal.h"

namespace swl {
namespace {

constexpr uint32_t address_tags[5] = {tag_ip, tag_netmask, tag_gateway, tag_dns, tag_dns2};

// A caller text that did not fit its field gives no element, like a text
// that is no address.
tlv_ptr address_element(const network_record& rec, network_field f) {
    const char(&field)[16] = rec.text[f];
    if (rec.text_length[f] > address_text_max || strnlen(field, sizeof field) > address_text_max)
        return nullptr;
    return tlv_ptr(tlv_new_ipv4(address_tags[f], field));
}

} // namespace

tlv_list* build_network_settings(const network_record& rec) {
    tlv_ptr elems[6] = {
        address_element(rec, net_address), address_element(rec, net_netmask),
        address_element(rec, net_gateway), address_element(rec, net_dns1),
        address_element(rec, net_dns2),    detail::tlv_new_leaf(tag_ipflag, &rec.ipflag, 1),
    };
    tlv_list_ptr list(tlv_list_new());
    if (!list)
        return nullptr;
    for (const tlv_ptr& e : elems)
        if (!e)
            return nullptr; // the unique_ptrs release everything built
    for (tlv_ptr& e : elems)
        tlv_append(list.get(), e.release());
    return list.release();
}

} // namespace swl
