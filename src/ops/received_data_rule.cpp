/*
 * Walks the reply's children once, remembering the last positive result and the last data leaf,
 * and chooses between them only after the walk.
 */
#include "ops/received_data_rule.h"

#include "codec/tags.h"
#include "status.h"

namespace swl {

int received_data_rule(const tlv_elem* reply, uint32_t container_tag, uint32_t data_tag,
                       uint32_t limit, const tlv_elem** data) {
    if (reply == nullptr || reply->tag != container_tag)
        return st_wrong_reply;
    const tlv_elem* child = tlv_first_child(reply);
    if (child == nullptr)
        return st_fail;

    const tlv_elem* seen_data = nullptr;
    int last_positive = 0;
    for (; child != nullptr; child = child->next) {
        int v;
        if (child->tag == tag_result) {
            v = child->length == 0 ? st_fail : tlv_result_byte(child);
            if (v > 0)
                last_positive = v;
        } else if (child->tag == data_tag) {
            v = child->length > limit ? st_too_large : 0;
            seen_data = child;
        } else if (child->tag == tag_session_id) {
            v = 0;
        } else {
            v = st_fail;
        }
        // The first negative value wins: an oversized data leaf ahead of a failed result gives
        // -41, not the result's code.
        if (v < 0)
            return v;
    }
    // A positive result outranks data: a result of 5 beside a good data leaf returns 5 and leaves
    // *data unset.
    if (last_positive > 0)
        return last_positive;
    if (seen_data == nullptr)
        return st_fail;
    *data = seen_data;
    return st_ok;
}

} // namespace swl
