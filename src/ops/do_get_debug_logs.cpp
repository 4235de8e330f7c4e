/*
 * Opens a session, sends one empty container over it and passes the data leaf of the reply to the
 * file writer. A failing step returns its own code at once, so the file at path is not touched
 * before the reply has been accepted.
 */
#include "ops/do_get_debug_logs.h"

#include "codec/tags.h"
#include "codec/tlv.h"
#include "ops/received_data_rule.h"
#include "ops/write_received_file.h"
#include "status.h"
#include "transport/session_sequence.h"

namespace swl {

int do_get_debug_logs(const char* device, int port, const char* path, const char* user,
                      const char* password, int timeout) {
    session_id id;
    if (int rc = open_session(device, port, user, password, timeout, timeout, id); rc < 0)
        return rc;

    // An empty container is a leaf by itself; the forced session makes it one.
    tlv_ptr request(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    if (!request || !list || tlv_set_children(request.get(), tag_debug_logs, list.get()) != 0)
        return st_fail;
    list.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    tlv_elem* raw = nullptr;
    if (int rc =
            session_exchange(&raw, device, port, request.get(), id, 1, debug_log_exchange_timeout);
        rc != st_ok)
        return rc;
    tlv_ptr reply(raw);

    // Points into reply, which must therefore stay alive until the write below is done.
    const tlv_elem* data = nullptr;
    if (int rc =
            received_data_rule(reply.get(), tag_debug_logs, tag_log_data, debug_log_limit, &data);
        rc != st_ok)
        return rc;
    return write_received_file(path, data->bytes, data->length);
}

} // namespace swl
