// The shared request builders: their checks in order, the children they
// build, and the session element.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/builders.h"
#include "codec/tags.h"
#include "status.h"
#include "tlv_test_util.h"

namespace swl::test {
namespace {

// Sixteen different values, so a shifted or reordered copy of the session shows up in a
// comparison.
const uint8_t session_id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The sent form must be consistent: what goes on the wire is what the length says.
void expect_consistent(const tlv_elem* e) {
    // The sum is done in 64 bits, so a length near 2^32 cannot wrap and match by accident.
    EXPECT_EQ(tlv_encoded_size(e), uint64_t(tlv_header_size) + e->length);
}

TEST(LoginRequest, ShortUserEmptyPasswordWithSessionIs48) {
    tlv_elem* out = nullptr;
    ASSERT_EQ(build_login_request("admin", "", &out), 0);
    tlv_ptr e(out);
    // Force is 0: a request that already has children takes the session without it.
    ASSERT_EQ(tlv_attach_session(e.get(), session_id, 0), 0);
    EXPECT_EQ(e->tag, tag_login);
    // 24 for the session (8 header, 16 bytes), 16 for the user (8 header, 5 bytes, 3 padding) and
    // 8 for the empty password, which is still sent as a bare header.
    EXPECT_EQ(e->length, 48u);
    EXPECT_EQ(child_tags(e.get()), (std::vector<uint32_t>{tag_session_id, tag_user, tag_password}));
    expect_consistent(e.get());
    const bytes wire = encode(e.get());
    // The first 32 bytes are the request's own header (8) and the session element (24). The user's
    // header says 5 although 8 bytes follow it: padding is not part of a leaf's own length.
    EXPECT_EQ(bytes(wire.begin() + 32, wire.end()),
              cat({header(tag_user, 5), bytes{'a', 'd', 'm', 'i', 'n', 0, 0, 0},
                   header(tag_password, 0)}));
}

// A record that both builders accept, used as the base that tests then edit. The has_ flags stay 0
// from the initializer, so a change request built from it sends the name alone until a test sets
// some. The two attributes differ so that swapping them would be noticed.
account_record valid_account() {
    account_record rec{};
    account_set_text(rec.name, rec.name_length, "ab", 2);
    account_set_text(rec.password, rec.password_length, "pass", 4);
    account_set_text(rec.second_password, rec.second_password_length, "word", 4);
    rec.attr1 = 1;
    rec.attr2 = 2;
    return rec;
}

// The longest text a char[17] field holds with its terminator, and below it the shortest one that
// no longer fits.
const std::string text16(16, 'n');
const std::string text17(17, 'n');

// One edit to a valid record and the result expected from each builder. The two results differ
// where the builders send different fields: an add request sends the password and both attributes
// regardless of flags and has no second password, while a change request checks just what its
// flags select.
struct account_case {
    const char* name;
    std::function<void(account_record&)> edit;
    int add_rc;    // build_account_request
    int change_rc; // build_account_change
};

// Rows with two faults fix the order of the checks, since the first failing check decides the
// result. With a 17-character name and attribute 1 set to 0, the add request must answer
// st_text_too_long and not st_bad_attr1. Moving a check in a builder breaks these rows.
TEST(AccountBuilders, ChecksRunInOrder) {
    // Taking the field as a reference to char[17] keeps its size in the type, so a field of
    // another size does not compile here.
    auto set = [](char(&field)[17], uint32_t& len, const std::string& t) {
        account_set_text(field, len, t.data(), t.size());
    };
    const account_case cases[] = {
        {"valid", [](account_record&) {}, 0, 0},
        {"16-char name passes", [&](account_record& r) { set(r.name, r.name_length, text16); }, 0,
         0},
        {"17-char name", [&](account_record& r) { set(r.name, r.name_length, text17); },
         st_text_too_long, st_text_too_long},
        {"17-char name before a bad attribute 1",
         [&](account_record& r) {
             set(r.name, r.name_length, text17);
             r.attr1 = 0;
         },
         st_text_too_long, st_text_too_long},
        {"17-char password, not sent by change",
         [&](account_record& r) { set(r.password, r.password_length, text17); }, st_text_too_long,
         0},
        {"17-char password, sent by change",
         [&](account_record& r) {
             set(r.password, r.password_length, text17);
             // With this flag the change request sends the password, so the same text that passed
             // in the row above is now refused.
             r.has_password = 1;
         },
         st_text_too_long, st_text_too_long},
        {"17-char second password, sent by change",
         [&](account_record& r) {
             set(r.second_password, r.second_password_length, text17);
             r.has_second_password = 1;
         },
         0, st_text_too_long},
        {"attribute 1 is 0, attribute 2 also wrong",
         [](account_record& r) {
             r.attr1 = 0;
             r.attr2 = 9;
             // Both flags are set so that the change request looks at both attributes, and the
             // answer shows which one it checks first.
             r.has_attr1 = r.has_attr2 = 1;
         },
         st_bad_attr1, st_bad_attr1},
        {"attribute 1 is 3, attribute 2 also wrong",
         [](account_record& r) {
             r.attr1 = 3;
             r.attr2 = 0;
             r.has_attr1 = r.has_attr2 = 1;
         },
         st_bad_attr1, st_bad_attr1},
        {"attribute 1 wrong but not sent by change", [](account_record& r) { r.attr1 = 3; },
         st_bad_attr1, 0},
        {"attribute 2 is 0",
         [](account_record& r) {
             r.attr2 = 0;
             r.has_attr2 = 1;
         },
         st_bad_attr2, st_bad_attr2},
    };
    for (const account_case& c : cases) {
        SCOPED_TRACE(c.name);
        account_record rec = valid_account();
        c.edit(rec);
        // Both builders get the same edited record. The two tuples must deduce to one type, so the
        // builders have to keep identical signatures.
        for (auto [builder, want, tag] :
             {std::tuple{&build_account_request, c.add_rc, tag_add_account},
              std::tuple{&build_account_change, c.change_rc, tag_modify_account}}) {
            // A non-null marker that is not a real element. If a refusing builder left the output
            // alone, the null check below would fail; it is not enough to return an error code.
            tlv_elem* out = reinterpret_cast<tlv_elem*>(1);
            EXPECT_EQ(builder(rec, &out), want);
            tlv_ptr e(out);
            if (want != 0) {
                EXPECT_EQ(out, nullptr);
                continue;
            }
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(e->tag, tag);
            expect_consistent(e.get());
        }
    }
}

TEST(AccountBuilders, AddAccountChildrenAndLength) {
    tlv_elem* out = nullptr;
    ASSERT_EQ(build_account_request(valid_account(), &out), 0);
    tlv_ptr e(out);
    ASSERT_EQ(tlv_attach_session(e.get(), session_id, 0), 0);
    // 24 for the session and 12 for each of the four others: "ab", "pass" and the two one-byte
    // attributes all fill 4 bytes after padding, plus an 8-byte header.
    EXPECT_EQ(e->length, 72u);
    EXPECT_EQ(child_tags(e.get()), (std::vector<uint32_t>{tag_session_id, tag_user, tag_password,
                                                          tag_attr1, tag_attr2}));
    // The session was put at the head, so the user element is the one after it.
    const tlv_elem* user = e->children->head->next;
    EXPECT_EQ(payload_of(user), bytes({'a', 'b'}));
    EXPECT_EQ(payload_of(e->children->tail), bytes{2});
}

TEST(AccountBuilders, ChangeSendsWhatItsFlagsSay) {
    // The expected tags also fix the order of the children: name, password, second password,
    // attribute 1, attribute 2. A cleared flag leaves its child out and does not send an empty
    // one.
    const struct {
        const char* name;
        int has_password, has_second, has_attr1, has_attr2;
        std::vector<uint32_t> tags;
    } cases[] = {
        {"no flags: name only", 0, 0, 0, 0, {tag_user}},
        {"all flags",
         1,
         1,
         1,
         1,
         {tag_user, tag_password, tag_second_password, tag_attr1, tag_attr2}},
        {"second password and attribute 2", 0, 1, 0, 1, {tag_user, tag_second_password, tag_attr2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account_record rec = valid_account();
        rec.has_password = c.has_password;
        rec.has_second_password = c.has_second;
        rec.has_attr1 = c.has_attr1;
        rec.has_attr2 = c.has_attr2;
        tlv_elem* out = nullptr;
        ASSERT_EQ(build_account_change(rec, &out), 0);
        tlv_ptr e(out);
        EXPECT_EQ(child_tags(e.get()), c.tags);
    }
}

// An over-long text is measured, left out of its field and never spills
// into the next one.
TEST(AccountBuilders, SetTextNeverCutsNorOverruns) {
    account_record rec = valid_account();
    const std::string long_text(40, 'x');
    account_set_text(rec.name, rec.name_length, long_text.data(), long_text.size());
    // The length keeps the measured 40 while the field is emptied, dropping the earlier "ab". The
    // length is then the one sign that the text was too long, which is what lets the builders
    // refuse it instead of sending an empty name.
    EXPECT_EQ(rec.name_length, 40u);
    EXPECT_STREQ(rec.name, "");
    EXPECT_STREQ(rec.password, "pass");
    // Sixteen characters and the terminator fill the field exactly, and a good text must replace
    // the state left by the refused one.
    account_set_text(rec.name, rec.name_length, text16.data(), text16.size());
    EXPECT_EQ(std::string(rec.name), text16);
}

TEST(RegisterRequest, ValueIsFourLittleEndianBytes) {
    const struct {
        uint32_t value;
        bytes payload;
    } cases[] = {{1, {0x01, 0, 0, 0}},
                 {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {0x12345678, {0x78, 0x56, 0x34, 0x12}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        tlv_elem* out = nullptr;
        ASSERT_EQ(build_register_request(c.value, &out), 0);
        tlv_ptr e(out);
        // The outer length 12 is the child's 8-byte header and its 4 payload bytes. 0x12345678
        // must go out as 78 56 34 12.
        EXPECT_EQ(encode(e.get()),
                  cat({header(tag_register, 12), header(tag_register_value, 4), c.payload}));
    }
}

struct network_case {
    const char* name;
    std::vector<std::string> texts; // address, netmask, gateway, dns1, dns2
    bool built;
};

TEST(NetworkSettings, SixChildrenInOrderOrNothing) {
    const network_case cases[] = {
        {"all set", {"10.0.0.5", "255.255.255.0", "10.0.0.1", "8.8.8.8", "0x0a.0.0.053"}, true},
        {"empty texts are 0.0.0.0", {"10.0.0.5", "", "", "", ""}, true},
        {"15-char address passes", {"192.168.100.100", "", "", "", ""}, true},
        {"16-char text is refused, not cut", {"10.0.0.5", "", "", "", "192.168.100.1001"}, false},
        {"all-ones gateway", {"10.0.0.5", "255.255.255.0", "255.255.255.255", "", ""}, false},
        {"octet above 255", {"10.0.0.256", "", "", "", ""}, false},
        {"no address at all", {"10.0.0.5", "", "", "dns", ""}, false},
    };
    for (const network_case& c : cases) {
        SCOPED_TRACE(c.name);
        network_record rec{};
        // The field number doubles as the index into texts, so the enumerators must run from 0
        // without gaps in the order of the table's columns.
        for (int f = net_address; f <= net_dns2; ++f)
            network_set_text(rec, network_field(f), c.texts[f].data(), c.texts[f].size());
        rec.ipflag = 3;
        tlv_list_ptr list(build_network_settings(rec));
        ASSERT_EQ(list != nullptr, c.built);
        if (!list)
            continue;
        tlv_ptr e(tlv_new());
        // The element takes the list over, hence the release; keeping it in list as well would
        // free it twice.
        ASSERT_EQ(tlv_set_children(e.get(), tag_network, list.release()), 0);
        EXPECT_EQ(child_tags(e.get()), (std::vector<uint32_t>{tag_ip, tag_netmask, tag_gateway,
                                                              tag_dns, tag_dns2, tag_ipflag}));
        EXPECT_EQ(payload_of(e->children->tail), bytes{3});
        // The one-byte flag is padded to 4, so it takes 12 bytes just like the addresses.
        EXPECT_EQ(e->length, 6u * 12);
    }
}

TEST(NetworkSettings, AddressIsFirstOctetMostSignificantLittleEndian) {
    const struct {
        const char* text;
        bytes payload; // nullopt-like: empty means no element
    } cases[] = {
        {"10.0.0.5", {0x05, 0x00, 0x00, 0x0a}},
        {"", {0, 0, 0, 0}},
        {"192.168.1", {0x01, 0x00, 0xa8, 0xc0}},
        {"255.255.255.255", {}},
        {"10.0.0.256", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tlv_ptr e(tlv_new_ipv4(tag_gateway, c.text));
        if (c.payload.empty()) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->tag, tag_gateway);
        EXPECT_EQ(payload_of(e.get()), c.payload);
    }
    // A null text yields no element, unlike the empty text above, which yields four zero bytes.
    EXPECT_EQ(tlv_new_ipv4(tag_ip, nullptr), nullptr);
}

// The element is made by a function so that the case builds its own fresh one. Empty tags_after
// means the element must come out unchanged, whether the call succeeds or is refused.
struct attach_case {
    const char* name;
    std::function<tlv_ptr()> build;
    int force;
    int rc;
    uint32_t length_after;
    std::vector<uint32_t> tags_after;
};

// Without force, a container with children or of the always-session kind takes the session; a leaf
// or another empty container is left alone and the call still returns 0. Force adds it to an empty
// element, even one decoded as a leaf, but a leaf holding bytes is refused, because it cannot hold
// both bytes and children. A lone session makes the length 24; in front of the 12-byte selector it
// makes 36.
TEST(AttachSession, SessionGoesFirstWhereTheRequestTakesIt) {
    const attach_case cases[] = {
        {"leaf without force is unchanged",
         [] { return leaf(tag_data, std::string("abc")); },
         0,
         0,
         3,
         {}},
        {"empty-list container forced",
         [] { return container(tag_debug_logs, {}); },
         1,
         0,
         24,
         {tag_session_id}},
        {"empty-list container not forced",
         [] { return container(tag_debug_logs, {}); },
         0,
         0,
         0,
         {}},
        {"empty container of the always-session kind",
         [] { return container(tag_always_session, {}); },
         0,
         0,
         24,
         {tag_session_id}},
        {"container with children",
         [] {
             return container(tag_config_export, {leaf(tag_export_selector, bytes{1}).release()});
         },
         0,
         0,
         36,
         {tag_session_id, tag_export_selector}},
        {"decoded empty leaf forced",
         [] { return leaf(tag_debug_logs, bytes{}); },
         1,
         0,
         24,
         {tag_session_id}},
        {"leaf with bytes forced is refused",
         [] { return leaf(tag_data, std::string("abc")); },
         1,
         -1,
         3,
         {}},
    };
    for (const attach_case& c : cases) {
        SCOPED_TRACE(c.name);
        tlv_ptr e = c.build();
        // Taken before the call, so that an unchanged element can be compared byte for byte and
        // not just by its length and tags.
        const bytes before = encode(e.get());
        EXPECT_EQ(tlv_attach_session(e.get(), session_id, c.force), c.rc);
        EXPECT_EQ(e->length, c.length_after);
        EXPECT_EQ(child_tags(e.get()), c.tags_after);
        if (c.tags_after.empty()) {
            EXPECT_EQ(encode(e.get()), before);
            continue;
        }
        expect_consistent(e.get());
        EXPECT_EQ(payload_of(e->children->head), bytes(session_id, session_id + 16));
    }
    // With no element to attach to, the call fails even though force is set.
    EXPECT_EQ(tlv_attach_session(nullptr, session_id, 1), -1);
}

} // namespace
} // namespace swl::test
