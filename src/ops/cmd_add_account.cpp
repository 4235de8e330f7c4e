/*
 * Creates an account on the device: the texts are measured, a record is filled, a session is
 * opened, and the request built from the record is exchanged in it. The reply's result becomes the
 * status.
 */
#include "codec/tags.h"
#include "ops/command_step.h"
#include "ops/management.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"

namespace swl {

int cmd_add_account(const char* host, int port, const char* user, const char* password,
                    const char* account, const char* account_password, uint32_t attr1,
                    uint32_t attr2, int timeout) {
    // Lengths are checked before the login, so a text that is too long costs no traffic. A length
    // equal to account_text_max passes, and a null text counts as empty.
    const size_t name_length = text_length(account);
    const size_t password_length = text_length(account_password);
    if (name_length > account_text_max || password_length > account_text_max)
        return st_text_too_long;

    account_record rec{};
    account_set_text(rec.name, rec.name_length, account, name_length);
    account_set_text(rec.password, rec.password_length, account_password, password_length);
    rec.attr1 = attr1;
    rec.attr2 = attr2;

    session_id id;
    // The caller's timeout governs only the handshake and login; the command below runs with
    // account_command_timeout.
    if (int rc = open_session(host, port, user, password, timeout, timeout, id); rc < 0)
        return rc;
    tlv_elem* raw = nullptr;
    if (int rc = build_account_request(rec, &raw); rc != st_ok)
        return rc;
    tlv_ptr request(raw);
    return run_command(host, port, request.get(), id, account_command_timeout, account_result_rule,
                       tag_add_account);
}

} // namespace swl
