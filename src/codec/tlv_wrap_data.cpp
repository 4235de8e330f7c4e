#include "codec/tags.h"
#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {

// -1 (element unchanged) only when memory runs out, bytes are missing, or
// the data is too large for a 32-bit container length.
int tlv_wrap_data(tlv_elem* e, uint32_t tag, const uint8_t* bytes, uint32_t count) {
    if (!e)
        return -1;
    tlv_ptr data = detail::tlv_new_leaf(tag_data, bytes, count);
    tlv_list_ptr list(tlv_list_new());
    if (!data || !list)
        return -1;
    tlv_append(list.get(), data.release());
    if (tlv_set_children(e, tag, list.get()) != 0)
        return -1;
    list.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    return 0;
}

} // namespace swl
