/*
 * Applies account requests to the account list in the device state and answers each with a result
 * code. A login compares name and password and then marks the session, while the other functions
 * edit st.accounts and look at no session, since on_account checks that before it calls them. Each
 * function finishes its checks before its first write, so a failed request leaves the accounts and
 * the session as they were.
 */
#include "accounts.h"

#include <algorithm>

namespace devsim {
namespace {

bool good_name(const std::string& n) {
    return !n.empty() && n.size() <= account_text_max;
}
bool good_password(const std::string& p) {
    return p.size() <= account_text_max;
}
// The payload is the raw byte 1 or 2, so the digit character "1" (0x31) is refused.
bool good_attribute(const field& a) {
    return a && a->size() == 1 && ((*a)[0] == 1 || (*a)[0] == 2);
}

} // namespace

int account_login(device_state& st, session& s, const field& user, const field& password) {
    if (!user || !password)
        return result_refused;
    const account* a = st.find_account(*user);
    if (a == nullptr || a->password != *password)
        return result_refused;
    s.logged_in = true;
    s.user = *user;
    return result_ok;
}

int account_add(device_state& st, const field& name, const field& password, const field& attr1,
                const field& attr2) {
    if (!name || !password || !attr1 || !attr2)
        return result_bad_request;
    if (!good_name(*name) || !good_password(*password) || !good_attribute(attr1) ||
        !good_attribute(attr2))
        return result_bad_attributes;
    // Tested before the size limit, so a taken name is reported as a duplicate even when the list
    // is full.
    if (st.find_account(*name) != nullptr)
        return result_duplicate_account;
    if (st.accounts.size() >= max_accounts)
        return result_accounts_full;
    st.accounts.push_back({*name, *password, uint8_t((*attr1)[0]), uint8_t((*attr2)[0])});
    return result_ok;
}

int account_modify(device_state& st, const field& name, const field& password,
                   const field& second_password, const field& attr1, const field& attr2) {
    if (!name)
        return result_bad_request;
    account* a = st.find_account(*name);
    if (a == nullptr)
        return result_unknown_account;
    if ((password && !good_password(*password)) ||
        (second_password && !good_password(*second_password)) ||
        (attr1 && !good_attribute(attr1)) || (attr2 && !good_attribute(attr2)))
        return result_bad_attributes;
    // An empty first password is stored, while an empty second one is skipped: "abc" followed by
    // "" leaves "abc".
    if (password)
        a->password = *password;
    if (second_password && !second_password->empty())
        a->password = *second_password;
    if (attr1)
        a->attr1 = uint8_t((*attr1)[0]);
    if (attr2)
        a->attr2 = uint8_t((*attr2)[0]);
    return result_ok;
}

int account_remove(device_state& st, const field& name) {
    if (!name)
        return result_bad_request;
    // Erasing needs an iterator, and find_account only gives a pointer.
    auto it = std::find_if(st.accounts.begin(), st.accounts.end(),
                           [&](const account& a) { return a.name == *name; });
    if (it == st.accounts.end())
        return result_unknown_account;
    st.accounts.erase(it);
    return result_ok;
}

} // namespace devsim
