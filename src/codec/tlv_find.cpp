/*
 * Searches depth first, a parent before its children and siblings in list order, and hands back an
 * independent copy that the caller must free.
 */
#include "codec/tags.h"
#include "codec/tlv.h"
#include "codec/tlv_internal.h"

namespace swl {
namespace {

const tlv_elem* find_preorder(const tlv_elem* e, uint32_t tag) {
    if (e->tag == tag)
        return e;
    for (const tlv_elem* child = detail::walkable_children(e); child; child = child->next)
        if (const tlv_elem* found = find_preorder(child, tag))
            return found;
    return nullptr;
}

} // namespace

int tlv_find(const tlv_elem* root, tlv_elem** out) {
    if (!out)
        return -1;
    *out = nullptr;
    if (!root)
        return -1;
    const tlv_elem* found = find_preorder(root, tag_session_id);
    if (!found)
        return -1;
    *out = tlv_clone(found);
    // A null clone means memory ran out, which the caller sees as the same -1 as not found.
    return *out ? 0 : -1;
}

} // namespace swl
