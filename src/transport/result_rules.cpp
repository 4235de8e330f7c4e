/*
 * Reads a reply's result child under two rules: where the reply has no usable result, the plain
 * rule reports success and the account rule an error.
 */
#include "transport/result_rules.h"

#include "codec/tags.h"
#include "status.h"

namespace swl {

bool last_result_value(const tlv_elem* reply, int* value) {
    bool found = false;
    for (const tlv_elem* child = tlv_first_child(reply); child; child = child->next) {
        // No early exit, so a later result child overwrites an earlier one.
        if (child->tag == tag_result) {
            *value = tlv_result_byte(child);
            found = true;
        }
    }
    return found;
}

int plain_result_rule(const tlv_elem* reply, uint32_t tag) {
    if (!tlv_first_child(reply) || reply->tag != tag)
        return st_ok;
    // Stays 0, a success, when there is no result child.
    int value = 0;
    last_result_value(reply, &value);
    return value;
}

int account_result_rule(const tlv_elem* reply, uint32_t tag) {
    if (!tlv_first_child(reply))
        return st_fail;
    if (reply->tag != tag)
        return st_wrong_reply;
    int value = 0;
    if (!last_result_value(reply, &value))
        return st_fail;
    return account_status(value);
}

} // namespace swl
