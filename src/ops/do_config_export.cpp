/*
 * Fetches the device's configuration and writes it to a file. After the login, a request with one
 * selector byte is exchanged, the reply is judged, and its data leaf is written out. The path is
 * not touched until the reply has passed, so an earlier failure leaves an existing file as it was.
 */
#include "ops/do_config_export.h"

#include "codec/tags.h"
#include "codec/tlv.h"
#include "ops/received_data_rule.h"
#include "ops/write_received_file.h"
#include "status.h"
#include "transport/session_sequence.h"

namespace swl {

namespace {

// Container 0x1010860 holding the one-byte selector leaf 0x1000002.
tlv_ptr build_config_export_request(uint8_t selector) {
    tlv_ptr request(tlv_new());
    tlv_ptr leaf(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    if (!request || !leaf || !list || tlv_set(leaf.get(), tag_export_selector, 1, &selector) != 0)
        return nullptr;
    // From here the list owns the leaf. If the next step fails, the list's holder frees both.
    tlv_append(list.get(), leaf.release());
    if (tlv_set_children(request.get(), tag_config_export, list.get()) != 0)
        return nullptr;
    list.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    return request;
}

} // namespace

int do_config_export(const char* device, int port, const char* path, uint8_t selector,
                     const char* user, const char* password, int timeout) {
    session_id id;
    if (int rc = open_session(device, port, user, password, timeout, timeout, id); rc < 0)
        return rc;

    tlv_ptr request = build_config_export_request(selector);
    if (!request)
        return st_fail;
    tlv_elem* raw = nullptr;
    // The login used the caller's timeout, but this exchange has the fixed 30 seconds.
    if (int rc =
            session_exchange(&raw, device, port, request.get(), id, 0, export_exchange_timeout);
        rc != st_ok)
        return rc;
    tlv_ptr reply(raw);

    // Borrowed, not owned: nothing here frees it, and reply must stay alive until the write below
    // has finished.
    const tlv_elem* data = nullptr;
    if (int rc = received_data_rule(reply.get(), tag_config_export, tag_data, export_limit, &data);
        rc != st_ok)
        return rc;
    return write_received_file(path, data->bytes, data->length);
}

} // namespace swl
