/*
 * Turns one request body into a reply plan and applies its effect to the device state.
 * handle_command judges the kind from the fixed header, checks the framing, parses the root into a
 * tree and passes its single command element to the handler for that kind. Most handlers call
 * guard, which starts the reply and looks up the logged-in session, and end in finish, which
 * appends the result byte and plans the reply with the faults. Handshake and info need no session,
 * and login needs one that exists. No lock is taken here, so nothing else may touch the state
 * during a call.
 */
#include "command_handlers.h"

#include <cstdio>

#include "accounts.h"
#include "codec/tags.h"
#include "codec/tlv.h"
#include "command_kind.h"
#include "firmware_upload.h"
#include "partial_config.h"

namespace devsim {
namespace {

// A decoded command container and the first child of each tag.
struct request_view {
    // Not owned: it points into the tree held by handle_command, so the view and the elements
    // found through it must not outlive that call.
    const swl::tlv_elem* command = nullptr;

    const swl::tlv_elem* child(uint32_t tag) const {
        for (auto* c = swl::tlv_first_child(command); c; c = c->next)
            if (c->tag == tag)
                return c;
        return nullptr;
    }
    // An absent element gives nullopt and a present but empty one gives an empty string. The
    // account functions depend on the difference: a missing password is left alone, an empty one
    // is a value.
    field text(uint32_t tag) const {
        auto* c = child(tag);
        if (c == nullptr)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(
                               c->bytes ? c->bytes : reinterpret_cast<const uint8_t*>("")),
                           c->length);
    }
    // Copies the payload, so the result may be kept after the tree is freed. A null element or
    // null payload gives an empty vector.
    std::vector<uint8_t> bytes(const swl::tlv_elem* c) const {
        if (c == nullptr || c->bytes == nullptr)
            return {};
        return std::vector<uint8_t>(c->bytes, c->bytes + c->length);
    }
};

// The request's session element as a reply child, when there is one.
std::optional<reply_child> session_child(const request_view& rq) {
    auto* s = rq.child(swl::tag_session_id);
    // A session element that does not hold plain bytes counts as absent: it is not echoed, and a
    // handler that needs a session answers result_no_session.
    if (s == nullptr || s->held != swl::tlv_payload::bytes)
        return std::nullopt;
    return reply_child{swl::tag_session_id, rq.bytes(s)};
}

// Reply for a command that needs a logged-in session; st_result holds the
// command's result when the session is good, result_no_session otherwise.
struct guarded {
    reply_message reply;
    session* s = nullptr;
};

// Starts the reply under the request's own tag with the session echoed, and sets s only if that
// session has logged in. The echo happens even for an unknown session, so s, not the echoed child,
// decides whether the caller may go on. Callers must test s before they change the state.
guarded guard(const request_view& rq, device_state& st) {
    auto sid = session_child(rq);
    guarded g{reply_with_session(rq.command->tag, sid ? &*sid : nullptr), nullptr};
    if (sid)
        g.s = logged_in_session(st, sid->bytes.data(), sid->bytes.size());
    return g;
}

// Appends the result after the echoed session and takes g by value, because the reply is moved out
// of it. Handlers that send data after the result do not use it on success.
reply_plan finish(guarded g, int result, const std::vector<fault>& faults) {
    g.reply.add_byte(swl::tag_result, result);
    return plan_reply(std::move(g.reply), faults, swl::tag_data);
}

reply_plan on_handshake(const request_view&, device_state& st, const std::vector<fault>& faults) {
    reply_message reply{swl::tag_handshake, {}};
    session& s = st.issue_session();
    reply.add(swl::tag_session_id, {s.id.begin(), s.id.end()});
    // A repeated session element names a second session that works as well.
    auto second = [&st](const reply_child& c) {
        // Children other than the session come back unchanged; a session child gets the id of a
        // newly issued session in place of the first one.
        if (c.tag != swl::tag_session_id)
            return c;
        session& again = st.issue_session();
        return reply_child{c.tag, {again.id.begin(), again.id.end()}};
    };
    return plan_reply(std::move(reply), faults, swl::tag_data, second);
}

reply_plan on_login(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    auto sid = session_child(rq);
    reply_message reply = reply_with_session(swl::tag_login, sid ? &*sid : nullptr);
    // Uses find_session and not logged_in_session, because the session has not logged in yet;
    // account_login is what sets that flag.
    session* s = sid ? st.find_session(sid->bytes.data(), sid->bytes.size()) : nullptr;
    int result = s ? account_login(st, *s, rq.text(swl::tag_user), rq.text(swl::tag_password))
                   : result_no_session;
    reply.add_byte(swl::tag_result, result);
    return plan_reply(std::move(reply), faults, swl::tag_data);
}

reply_plan on_network(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    struct slot {
        uint32_t tag;
        uint32_t* value;
    };
    // All values are collected in a copy and stored at the end, so a bad element late in the
    // request cannot leave half of the settings changed. Elements that are absent keep their
    // current value.
    network_settings next = st.net;
    const slot addresses[] = {{swl::tag_ip, &next.ip},
                              {swl::tag_netmask, &next.netmask},
                              {swl::tag_gateway, &next.gateway},
                              {swl::tag_dns, &next.dns1},
                              {swl::tag_dns2, &next.dns2}};
    for (const auto& a : addresses) {
        auto* c = rq.child(a.tag);
        if (c == nullptr)
            continue;
        // Exactly four bytes are needed before read_le32 may read them. The payload 0A 01 A8 C0
        // becomes 0xC0A8010A, with the first octet C0 in the top byte.
        if (c->length != 4 || c->bytes == nullptr)
            return finish(std::move(g), result_bad_request, faults);
        // The first octet travels as the last byte.
        *a.value = swl::read_le32(c->bytes);
    }
    if (auto* c = rq.child(swl::tag_ipflag)) {
        if (c->length != 1 || c->bytes == nullptr)
            return finish(std::move(g), result_bad_request, faults);
        next.ipflag = c->bytes[0];
    }
    st.net = next;
    return finish(std::move(g), result_ok, faults);
}

reply_plan on_info(const request_view&, device_state& st, const std::vector<fault>& faults) {
    reply_message reply{swl::tag_info, {}};
    reply.add_text(swl::tag_info_text, info_text(st));
    return plan_reply(std::move(reply), faults, swl::tag_info_text);
}

reply_plan on_import(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    auto* data = rq.child(swl::tag_data);
    if (data == nullptr || data->held != swl::tlv_payload::bytes)
        return finish(std::move(g), result_bad_request, faults);
    // Replaces the whole configuration, where on_partial edits it in place. A data element with an
    // empty payload therefore leaves an empty configuration.
    st.config = rq.bytes(data);
    return finish(std::move(g), result_ok, faults);
}

reply_plan on_partial(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    auto* data = rq.child(swl::tag_data);
    if (data == nullptr || data->held != swl::tlv_payload::bytes)
        return finish(std::move(g), result_bad_request, faults);
    apply_partial_config(st.config, data->bytes, data->length);
    return finish(std::move(g), result_ok, faults);
}

// Export and logs answer session, result, then the data: a reader that walks
// the children in order ends on the data.
reply_plan on_export(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    // Built by hand because finish would put the result last, after the data. The refusal above
    // still goes through finish and carries no data.
    g.reply.add_byte(swl::tag_result, result_ok);
    g.reply.add(swl::tag_data, st.config);
    return plan_reply(std::move(g.reply), faults, swl::tag_data);
}

reply_plan on_logs(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    g.reply.add_byte(swl::tag_result, result_ok);
    // The text is generated for each request from log_size, which the control channel's log-size
    // command sets.
    g.reply.add(swl::tag_log_data, deterministic_text(st.log_size));
    return plan_reply(std::move(g.reply), faults, swl::tag_log_data);
}

reply_plan on_account(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    auto name = rq.text(swl::tag_user);
    int result = result_bad_request;
    // The three account commands share the session check and the name lookup and part only here. A
    // missing name is passed on as nullopt, and each account function answers it with
    // result_bad_request.
    switch (rq.command->tag) {
    case swl::tag_add_account:
        result = account_add(st, name, rq.text(swl::tag_password), rq.text(swl::tag_attr1),
                             rq.text(swl::tag_attr2));
        break;
    case swl::tag_modify_account:
        result =
            account_modify(st, name, rq.text(swl::tag_password), rq.text(swl::tag_second_password),
                           rq.text(swl::tag_attr1), rq.text(swl::tag_attr2));
        break;
    case swl::tag_remove_account:
        result = account_remove(st, name);
        break;
    }
    return finish(std::move(g), result, faults);
}

reply_plan on_register(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    guarded g = guard(rq, st);
    if (!g.s)
        return finish(std::move(g), result_no_session, faults);
    auto* v = rq.child(swl::tag_register_value);
    if (v == nullptr || v->length != 4 || v->bytes == nullptr)
        return finish(std::move(g), result_bad_request, faults);
    // The four bytes are taken as a signed value, so FF FF FF FF is stored as -1.
    st.registered = int32_t(swl::read_le32(v->bytes));
    return finish(std::move(g), result_ok, faults);
}

reply_plan on_unknown(const request_view& rq, device_state& st, const std::vector<fault>& faults) {
    // Called only for the reply's tag and echoed session; g.s is not tested, so the answer is
    // result_bad_request with or without a login.
    guarded g = guard(rq, st);
    return finish(std::move(g), result_bad_request, faults);
}

reply_plan on_firmware(const uint8_t* body, size_t size, device_state& st,
                       const std::vector<fault>& faults) {
    firmware_stream fw;
    // The whole body goes in as a single chunk, and finish_firmware then draws the reply from what
    // the stream has gathered.
    fw.feed(body, size);
    return finish_firmware(fw, st, faults);
}

} // namespace

reply_plan malformed_reply() {
    reply_plan plan;
    plan.http_status = 400;
    return plan;
}

reply_message reply_with_session(uint32_t tag, const reply_child* request_session) {
    reply_message reply{tag, {}};
    if (request_session)
        reply.children.push_back(*request_session);
    return reply;
}

session* logged_in_session(device_state& st, const uint8_t* id, size_t size) {
    session* s = st.find_session(id, size);
    // An unknown id and a session that has not logged in both give null, so callers answer the two
    // cases alike.
    return s && s->logged_in ? s : nullptr;
}

std::string info_text(const device_state& st) {
    const auto& m = st.id.mac;
    char mac[24];
    // Six two-digit bytes and five dashes make 17 characters, which with the terminator fit the
    // 24-byte buffer.
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    // The address comes from st.net, so a successful network command shows in the next info reply.
    // Every line, the last one too, ends in a newline.
    return "Model " + st.id.model + "\nName " + st.id.name + "\nLocation " + st.id.location +
           "\nFull SerNo. " + st.id.serial + "\nMAC Address " + mac + "\nIP Address " +
           ipv4_text(st.net.ip) + "\n";
}

reply_plan handle_command(const uint8_t* body, size_t size, device_state& st,
                          const std::vector<fault>& faults) {
    command_kind kind = kind_of_body(body, size);
    // Must come before the reads below: a body that passes has at least 24 bytes, so offsets 12
    // and 16 are inside it.
    if (kind == command_kind::malformed)
        return malformed_reply();
    // A firmware body is judged by its own length rules, as when it streams.
    if (kind == command_kind::firmware)
        return on_firmware(body, size, st, faults);
    // The root must span exactly the rest of the body and hold one command element.
    uint32_t root_length = swl::read_le32(body + 12);
    // The 16 bytes are "vorn_cmd" and the root header. A 24-byte body must give a root length of
    // 8, which is one container header with no payload. The sum is made in 64 bits because a
    // length near the 32-bit limit would wrap to a small number and could match.
    if (uint64_t(root_length) + 16 != size)
        return malformed_reply();
    swl::tlv_ptr root(swl::tlv_new());
    if (!root || swl::tlv_set(root.get(), swl::tag_root, root_length, body + 16) != 0)
        return malformed_reply();
    const swl::tlv_elem* command = swl::tlv_first_child(root.get());
    // The kind was read from the first container's tag alone, so a second command beside it would
    // be silently dropped; the message is refused instead.
    if (command == nullptr || command->next != nullptr)
        return malformed_reply();
    request_view rq{command};
    switch (kind) {
    case command_kind::handshake:
        return on_handshake(rq, st, faults);
    case command_kind::login:
        return on_login(rq, st, faults);
    case command_kind::network:
        return on_network(rq, st, faults);
    case command_kind::info:
        return on_info(rq, st, faults);
    case command_kind::import_config:
        return on_import(rq, st, faults);
    case command_kind::export_config:
        return on_export(rq, st, faults);
    case command_kind::partial_import:
        return on_partial(rq, st, faults);
    case command_kind::add_account:
    case command_kind::modify_account:
    case command_kind::remove_account:
        return on_account(rq, st, faults);
    case command_kind::register_value:
        return on_register(rq, st, faults);
    case command_kind::logs:
        return on_logs(rq, st, faults);
    default:
        // Reached for command_kind::unknown, since malformed and firmware have returned above and
        // kind_of_body yields no discovery or other.
        return on_unknown(rq, st, faults);
    }
}

} // namespace devsim
