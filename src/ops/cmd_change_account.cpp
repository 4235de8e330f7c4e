/*
 * Changes an existing account from a record that one of two fill functions prepares. The has_
 * fields mark which parts the change carries, so a password change and a full modification can
 * share cmd_change_account, which logs in, builds the request and exchanges it.
 */
#include "codec/tags.h"
#include "ops/command_step.h"
#include "ops/management.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"

namespace swl {

account_record fill_password_change(const char* account, const char* new_password) {
    account_record rec{};
    account_set_text(rec.name, rec.name_length, account, text_length(account));
    // rec.password stays empty: the new password goes into the second password and is marked by
    // its flag.
    account_set_text(rec.second_password, rec.second_password_length, new_password,
                     text_length(new_password));
    rec.has_second_password = 1;
    return rec;
}

account_record fill_account_modify(const char* account, const char* account_password,
                                   uint32_t attr1, uint32_t attr2) {
    // The account password travels as the second password: that is the
    // field a modification changes the password with.
    account_record rec = fill_password_change(account, account_password);
    rec.attr1 = attr1;
    rec.attr2 = attr2;
    // The flags tell a given 0 from an attribute that was not given: attr1 = 0 is marked here,
    // while a plain password change leaves has_attr1 at 0.
    rec.has_attr1 = 1;
    rec.has_attr2 = 1;
    return rec;
}

int cmd_change_account(const char* host, int port, const char* user, const char* password,
                       const account_record& rec, int timeout) {
    session_id id;
    if (int rc = open_session(host, port, user, password, timeout, timeout, id); rc != st_ok)
        return rc;
    tlv_elem* raw = nullptr;
    if (int rc = build_account_change(rec, &raw); rc != st_ok)
        return rc;
    tlv_ptr request(raw);
    return run_command(host, port, request.get(), id, account_command_timeout, account_result_rule,
                       tag_modify_account);
}

} // namespace swl
