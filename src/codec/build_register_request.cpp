/*
 * Builds a register container around one 4-byte little-endian leaf, handing it to the caller only
 * once the whole tree stands.
 */
#include "codec/builders.h"
#include "codec/tags.h"
#include "codec/tlv_internal.h"

namespace swl {

int build_register_request(uint32_t value, tlv_elem** out) {
    if (!out)
        return -1;
    *out = nullptr;
    uint8_t bytes[4];
    write_le32(bytes, value);
    tlv_ptr request(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    tlv_ptr value_elem = detail::tlv_new_leaf(tag_register_value, bytes, sizeof bytes);
    if (!request || !list || !value_elem)
        return -1;
    tlv_append(list.get(), value_elem.release());
    // The container length becomes 12 here: 8 header bytes plus 4 payload bytes, already a
    // multiple of 4.
    if (tlv_set_children(request.get(), tag_register, list.get()) != 0)
        return -1;
    list.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    *out = request.release();
    return 0;
}

} // namespace swl
