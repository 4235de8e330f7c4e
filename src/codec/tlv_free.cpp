#include <cstdlib>

#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {

// Releases by what the element holds, never by what its tag and length
// suggest, so a byte buffer is never walked as a list or the other way round.
void detail::tlv_clear(tlv_elem* e) {
    if (e->held == tlv_payload::children)
        tlv_list_free(e->children);
    else if (e->held == tlv_payload::bytes)
        std::free(e->bytes);
    e->tag = 0;
    e->length = 0;
    e->held = tlv_payload::none;
    e->bytes = nullptr;
    e->children = nullptr;
}

void tlv_free(tlv_elem* e) {
    if (!e)
        return;
    detail::tlv_clear(e);
    delete e;
}

void tlv_list_free(tlv_list* list) {
    if (!list)
        return;
    for (tlv_elem* child = list->head; child;) {
        tlv_elem* next = child->next;
        tlv_free(child);
        child = next;
    }
    delete list;
}

} // namespace swl
