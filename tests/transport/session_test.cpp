// The session rules through real HTTPS: what the handshake keeps, how the
// login's answer maps, and the steps every command shares.
#include <cstring>

#include "https_fixture.h"
#include "status.h"
#include "transport/session.h"
#include "transport/session_sequence.h"
#include "wire.h"

namespace swl::test {
namespace {

// Each test scripts the suite's shared server with a reply, calls one session function against it,
// and then checks both the returned status and the request bytes the server recorded. They build
// up from the handshake alone and the login alone to the two in sequence, and then to a command
// that carries the session id. Every row must script the server before its call, because that also
// empties the list of recorded requests. Both ids are exactly 16 bytes, the length the session
// element needs.
const std::string id_a = "ABCDEFGHIJKLMNOP";
const std::string id_b = "abcdefghijklmnop";

std::string id_text(const session_id& id) {
    return std::string(reinterpret_cast<const char*>(id.bytes), session_id_size);
}
session_id make_id(const std::string& text) {
    session_id id;
    // Copies exactly session_id_size bytes without a length check, so the text must be at least
    // that long.
    std::memcpy(id.bytes, text.data(), session_id_size);
    return id;
}
std::string result(int v) {
    return child(tag_result, byte(v));
}
std::string sid(const std::string& id) {
    return child(tag_session_id, id);
}

using session = https_suite;

TEST_F(session, handshake_keeps_the_last_well_formed_id) {
    struct row {
        const char* name;
        std::string body;
        int expected;
        std::string id; // when expected is 0
    };
    // An id of the wrong length fails the whole handshake wherever it stands, even beside a good
    // one. Only direct children count: an id one level deeper gives the same status as no id at
    // all. With another container tag, even a good id is not taken.
    const row rows[] = {
        {"one_id", message(tag_handshake, sid(id_a)), st_ok, id_a},
        {"two_ids_last_wins", message(tag_handshake, sid(id_a) + sid(id_b)), st_ok, id_b},
        {"id_among_other_children", message(tag_handshake, result(0) + sid(id_b) + result(1)),
         st_ok, id_b},
        {"id_then_short_id", message(tag_handshake, sid(id_a) + sid("12345678")),
         st_bad_session_len, ""},
        {"short_id_then_id", message(tag_handshake, sid("12345678") + sid(id_a)),
         st_bad_session_len, ""},
        {"right_tag_no_children", message(tag_handshake, ""), st_bad_body, ""},
        {"right_tag_without_id", message(tag_handshake, result(0)), st_bad_body, ""},
        {"id_nested_deeper_is_not_taken", message(tag_handshake, child(tag_info, sid(id_a))),
         st_bad_body, ""},
        {"other_tag", message(tag_login, sid(id_a)), st_wrong_reply, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) { return scripted_reply{r.body}; });
        session_id out;
        // The filler makes a cleared id visible: after a failed reply the test expects 16 zero
        // bytes, not 0xAA and not a part of an id.
        std::memset(out.bytes, 0xAA, sizeof out.bytes);
        EXPECT_EQ(get_session_id(out, "127.0.0.1", server->port(), 3), r.expected);
        EXPECT_EQ(id_text(out), r.expected == st_ok ? r.id : std::string(16, '\0'));
        auto seen = server->requests();
        ASSERT_EQ(seen.size(), 1u);
        // The whole request is 24 bytes: the 8-byte prefix, the root's tag and its length of 8,
        // then the handshake's tag and its length of 0. The root's 8 bytes are just that empty
        // inner header.
        EXPECT_EQ(seen[0], "vorn_cmd" + le32(tag_root) + le32(8) + le32(tag_handshake) + le32(0));
    }

    session_id untouched;
    // Without a connection there is no reply to judge, and the caller's id must keep its old
    // bytes, unlike after a bad reply.
    std::memset(untouched.bytes, 0xAA, sizeof untouched.bytes);
    EXPECT_EQ(get_session_id(untouched, "127.0.0.1", closed_port(), 3), st_no_connection);
    EXPECT_EQ(id_text(untouched), std::string(16, '\xAA'));
}

TEST_F(session, login_maps_the_device_value) {
    std::string other_last = id_a, other_first = id_a;
    // One bit is changed at each end of the id, so a comparison that skips the first or the last
    // byte, or ignores the top bit, would be caught.
    other_last[15] ^= 1;
    other_first[0] ^= 0x80;
    struct row {
        const char* name;
        std::string body;
        int expected;
    };
    // Only two values are mapped: -2 becomes st_ok and -1 becomes st_login_refused; others such as
    // 5 and -3 pass through. The id is checked first, so a wrong id with -1 is a mismatch and not
    // a refusal. It may be nested here, unlike in the handshake. A result counts only inside a
    // login container, which is why the foreign one with -1 is still st_ok.
    const row rows[] = {
        {"value_minus_2_is_accepted", message(tag_login, sid(id_a) + result(-2)), st_ok},
        {"value_0", message(tag_login, sid(id_a) + result(0)), st_ok},
        {"value_5_passes", message(tag_login, sid(id_a) + result(5)), 5},
        {"value_minus_3_passes", message(tag_login, sid(id_a) + result(-3)), -3},
        {"value_minus_1_is_refused", message(tag_login, sid(id_a) + result(-1)), st_login_refused},
        {"last_result_wins", message(tag_login, sid(id_a) + result(5) + result(-1)),
         st_login_refused},
        {"empty_result_reads_0", message(tag_login, sid(id_a) + child(tag_result, "")), st_ok},
        {"no_result", message(tag_login, sid(id_a)), st_ok},
        {"foreign_container_with_matching_id", message(tag_register, sid(id_a) + result(-1)),
         st_ok},
        {"reply_is_the_session_element", message(tag_session_id, id_a), st_ok},
        {"nested_id", message(tag_login, child(tag_info, sid(id_a)) + result(5)), 5},
        {"id_differs_in_last_byte", message(tag_login, sid(other_last) + result(0)),
         st_session_mismatch},
        {"id_differs_in_first_byte", message(tag_login, sid(other_first) + result(-1)),
         st_session_mismatch},
        {"short_id", message(tag_login, sid(id_a.substr(0, 15)) + result(0)), st_session_mismatch},
        {"no_id", message(tag_login, result(0)), st_session_mismatch},
    };
    const session_id id = make_id(id_a);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) { return scripted_reply{r.body}; });
        EXPECT_EQ(cmd_login("127.0.0.1", server->port(), "admin", "pw", id, 3), r.expected);
        auto seen = server->requests();
        ASSERT_EQ(seen.size(), 1u);
        const std::string login = sid(id_a) + child(tag_user, "admin") + child(tag_password, "pw");
        // The root's length is that of the login's children plus 8 for the login's own tag and
        // length. The children must come in the order id, user, password.
        EXPECT_EQ(seen[0], "vorn_cmd" + le32(tag_root) + le32(uint32_t(login.size() + 8)) +
                               le32(tag_login) + le32(uint32_t(login.size())) + login);
    }

    EXPECT_EQ(cmd_login("127.0.0.1", closed_port(), "admin", "pw", id, 3), st_no_connection);
}

// Answers a handshake and a login by the container each request carries.
responder by_request(std::string handshake, std::string login) {
    // Captured by value, because the server calls the responder after this function has returned
    // and its parameters are gone.
    return [=](const std::string& request) {
        // The container's tag is at offset 16, after the 8-byte prefix and the root's tag and
        // length. Its four bytes need a request of at least 20; for a shorter one the tag reads as
        // 0.
        const uint32_t tag = request.size() >= 20
                                 ? read_le32(reinterpret_cast<const uint8_t*>(request.data()) + 16)
                                 : 0;
        return scripted_reply{tag == tag_handshake ? handshake : login};
    };
}

TEST_F(session, open_session_runs_handshake_then_login) {
    struct row {
        const char* name;
        std::string handshake;
        std::string login;
        int expected;
        size_t requests;
    };
    // A positive login value such as 7 is returned unchanged, for the caller to judge. In the last
    // row the handshake fails on its tag, so the server must see one request and no login.
    const row rows[] = {
        {"accepted", message(tag_handshake, sid(id_a)), message(tag_login, sid(id_a) + result(0)),
         st_ok, 2},
        {"positive_login_value_is_left_to_the_command", message(tag_handshake, sid(id_a)),
         message(tag_login, sid(id_a) + result(7)), 7, 2},
        {"refused", message(tag_handshake, sid(id_a)), message(tag_login, sid(id_a) + result(-1)),
         st_login_refused, 2},
        {"login_with_another_id", message(tag_handshake, sid(id_a)),
         message(tag_login, sid(id_b) + result(0)), st_session_mismatch, 2},
        {"failed_handshake_sends_no_login", message(tag_info, sid(id_a)),
         message(tag_login, sid(id_a)), st_wrong_reply, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script(by_request(r.handshake, r.login));
        session_id id;
        EXPECT_EQ(open_session("127.0.0.1", server->port(), "admin", "pw", 3, 3, id), r.expected);
        auto seen = server->requests();
        ASSERT_EQ(seen.size(), r.requests);
        // The id from the handshake is handed out even when the login then fails, as in the
        // refused and mismatch rows.
        if (r.requests == 2) {
            EXPECT_EQ(id_text(id), id_a);
            // Offset 32 is the prefix, then the tag and length of the root, the login and the
            // session element: 8 + 8 + 8 + 8.
            EXPECT_EQ(seen[1].substr(32, 16), id_a); // the login carries the handshake's id
        }
    }
}

TEST_F(session, session_exchange_attaches_and_checks_the_id) {
    struct row {
        const char* name;
        uint32_t tag;
        bool with_child;
        int force;
        std::string reply;
        int expected;
        uint32_t sent_length; // of the command container on the wire
    };
    // The session element takes 24 bytes, 8 of header and 16 of id; the child takes 12, 8 of
    // header and 4 of value. The caller's request does not contain the id, so the length on the
    // wire shows that it was added. The device's result is not judged here: 3 still gives st_ok.
    const row rows[] = {
        {"matching_id", tag_register, true, 0, message(tag_register, sid(id_a) + result(3)), st_ok,
         24 + 12},
        {"another_id", tag_register, true, 0, message(tag_register, sid(id_b) + result(3)),
         st_session_mismatch, 24 + 12},
        {"empty_command_forced", tag_debug_logs, false, 1,
         message(tag_debug_logs, sid(id_a) + result(0)), st_ok, 24},
        {"bad_body_passes_on", tag_register, true, 0, "<html></html>", st_bad_body, 24 + 12},
    };
    const session_id id = make_id(id_a);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) { return scripted_reply{r.reply}; });
        tlv_list_ptr list(tlv_list_new());
        if (r.with_child) {
            tlv_elem* value = tlv_new();
            // The length is passed as 4 because the value contains zero bytes, at which a string
            // function would stop.
            tlv_set(value, tag_register_value, 4, reinterpret_cast<const uint8_t*>("\1\0\0\0"));
            tlv_append(list.get(), value);
        }
        tlv_ptr request(tlv_new());
        // release gives the list up to the request, so the list pointer must not free it as well.
        // For the forced row the list is empty, and the command has no children of its own.
        ASSERT_EQ(tlv_set_children(request.get(), r.tag, list.release()), 0);
        tlv_elem* raw = nullptr;
        EXPECT_EQ(
            session_exchange(&raw, "127.0.0.1", server->port(), request.get(), id, r.force, 3),
            r.expected);
        tlv_ptr reply(raw);
        // A reply is handed out only on success; after a session mismatch the pointer is null even
        // though the server's answer was well formed.
        EXPECT_EQ(reply != nullptr, r.expected == st_ok);
        auto seen = server->requests();
        ASSERT_EQ(seen.size(), 1u);
        // The checks below read up to byte 48: the prefix, two headers and the session element, 8
        // + 16 + 24. The forced command with no children is exactly that long.
        ASSERT_GE(seen[0].size(), 48u);
        EXPECT_EQ(seen[0].substr(16, 8), le32(r.tag) + le32(r.sent_length));
        EXPECT_EQ(seen[0].substr(24, 24), sid(id_a)); // the session element comes first
    }
}

} // namespace
} // namespace swl::test
