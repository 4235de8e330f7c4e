#include <cstdint>

#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {

// Also refuses (-1, element unchanged) a list whose padded sizes do not fit
// the 32-bit length field.
int tlv_set_children(tlv_elem* e, uint32_t tag, tlv_list* list) {
    if (!e || !list)
        return -1;
    uint64_t length = 0;
    for (const tlv_elem* child = list->head; child; child = child->next)
        length += tlv_padded_size(child);
    if (length > UINT32_MAX)
        return -1;
    if (!(e->held == tlv_payload::children && e->children == list))
        detail::tlv_clear(e);
    e->tag = tag;
    e->length = static_cast<uint32_t>(length);
    e->held = tlv_payload::children;
    e->children = list;
    return 0;
}

} // namespace swl
