/*
 * Removes an account by name: the name's length is checked, a session is opened, and a two-leaf
 * container is built and exchanged. Each element has one owner at a time, passing from leaf to
 * list to request.
 */
#include "codec/tags.h"
#include "ops/command_step.h"
#include "ops/management.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"

namespace swl {

namespace {

// Returns nullptr both when the element cannot be had and when it cannot be set, so callers need
// one check. A null text is passed only with length 0.
tlv_ptr leaf(uint32_t tag, const char* text, size_t length) {
    tlv_ptr e(tlv_new());
    if (e && tlv_set(e.get(), tag, uint32_t(length), reinterpret_cast<const uint8_t*>(text)) != 0)
        e.reset();
    return e;
}

// Container 0x10108b0 over the name and an empty password leaf.
tlv_ptr removal_request(const char* account, size_t length) {
    tlv_ptr name = leaf(tag_user, account, length);
    tlv_ptr password = leaf(tag_password, nullptr, 0);
    tlv_list_ptr children(tlv_list_new());
    tlv_ptr request(tlv_new());
    // All four are checked before the first release(), so a failure here leaves each one with its
    // own holder to free.
    if (!name || !password || !children || !request)
        return nullptr;
    tlv_append(children.get(), name.release());
    tlv_append(children.get(), password.release());
    // On failure children still owns the list and both leaves and frees them; only after success
    // may it let go, or they would be freed twice.
    if (tlv_set_children(request.get(), tag_remove_account, children.get()) != 0)
        return nullptr;
    children.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    return request;
}

} // namespace

int cmd_remove_account(const char* host, int port, const char* user, const char* password,
                       const char* account, int timeout) {
    const size_t name_length = text_length(account);
    // Checked before the login, so a name that is too long reaches no device.
    if (name_length > account_text_max)
        return st_text_too_long;

    session_id id;
    if (int rc = open_session(host, port, user, password, timeout, timeout, id); rc < 0)
        return rc;
    tlv_ptr request = removal_request(account, name_length);
    if (!request)
        return st_fail;
    return run_command(host, port, request.get(), id, account_command_timeout, account_result_rule,
                       tag_remove_account);
}

} // namespace swl
