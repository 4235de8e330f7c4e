/*
 * Builds a login container with a user leaf followed by a password leaf. Owning pointers hold
 * every piece until the tree is complete, so an early return frees whatever was built.
 */
#include <cstring>

#include "codec/builders.h"
#include "codec/tags.h"
#include "codec/tlv_internal.h"

namespace swl {

// Missing texts give -1 and nothing built.
int build_login_request(const char* user, const char* password, tlv_elem** out) {
    if (!out)
        return -1;
    *out = nullptr;
    if (!user || !password)
        return -1;
    tlv_ptr request(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    tlv_ptr user_elem = detail::tlv_new_leaf(tag_user, user, uint32_t(std::strlen(user)));
    tlv_ptr password_elem =
        detail::tlv_new_leaf(tag_password, password, uint32_t(std::strlen(password)));
    if (!request || !list || !user_elem || !password_elem)
        return -1;
    tlv_append(list.get(), user_elem.release());
    tlv_append(list.get(), password_elem.release());
    // A failed call does not take the list, so the smart pointer must still own it here for the
    // return to free it.
    if (tlv_set_children(request.get(), tag_login, list.get()) != 0)
        return -1;
    list.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    *out = request.release();
    return 0;
}

} // namespace swl
