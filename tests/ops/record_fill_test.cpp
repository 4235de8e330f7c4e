// The records the management methods fill from the host's texts: a text is
// measured against its field, so one too long is refused by the builder and
// never cut; the modify records carry their password as the second password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/tags.h"
#include "ops/management.h"
#include "status.h"

namespace {

using namespace swl;

// Account-change and network records are filled from short texts, passed to their builders, and
// the result is judged by its status, its child tags and its contents. The helpers walk a
// request's child list: one gathers the tags in order, the other fetches one text. Both tests are
// tables of cases placed around the field limits, with 16 characters accepted and 17 refused for
// account texts, and 15 accepted and 16 refused for a netmask. The built objects are owned by
// smart pointers, so each case frees its own.
std::vector<uint32_t> tags_of(const tlv_elem* request) {
    std::vector<uint32_t> tags;
    for (const tlv_elem* c = tlv_first_child(request); c; c = c->next)
        tags.push_back(c->tag);
    return tags;
}

std::string text_of(const tlv_elem* request, uint32_t tag) {
    for (const tlv_elem* c = tlv_first_child(request); c; c = c->next)
        if (c->tag == tag)
            return std::string(reinterpret_cast<const char*>(c->bytes), c->length);
    return "<none>";
}

// One text at the limit and one a character past it; n17 is built from n16, so n16 has to come
// first.
const std::string n16 = "abcdefghijklmnop", n17 = n16 + "q";

struct change_case {
    const char* name;
    account_record rec;
    int status;
    std::vector<uint32_t> tags;
    std::string second;
};

TEST(RecordFill, AccountChangeRecords) {
    // The records are filled while this table is built, and a refusal shows up later, in the
    // builder's status. Refused cases expect no tags, and their empty second text is not compared.
    const change_case cases[] = {
        {"password_16_fits",
         fill_password_change("admin", n16.c_str()),
         st_ok,
         {tag_user, tag_second_password},
         n16},
        {"password_17_refused",
         fill_password_change("admin", n17.c_str()),
         st_text_too_long,
         {},
         ""},
        {"account_17_refused", fill_password_change(n17.c_str(), "x"), st_text_too_long, {}, ""},
        {"modify_carries_second_password",
         fill_account_modify("bob", "pw", 2, 1),
         st_ok,
         {tag_user, tag_second_password, tag_attr1, tag_attr2},
         "pw"},
        {"modify_password_17_refused",
         fill_account_modify("bob", n17.c_str(), 1, 1),
         st_text_too_long,
         {},
         ""},
        {"modify_attr1_checked", fill_account_modify("bob", "pw", 0, 1), st_bad_attr1, {}, ""},
        {"modify_attr2_checked", fill_account_modify("bob", "pw", 1, 255), st_bad_attr2, {}, ""},
    };
    for (const change_case& c : cases) {
        // Starts as null so that a refusal leaves nothing to own. The status check doesn't return
        // on a mismatch, so the pointer below still takes over whatever was built.
        tlv_elem* raw = nullptr;
        EXPECT_EQ(c.status, build_account_change(c.rec, &raw)) << c.name;
        tlv_ptr request(raw);
        EXPECT_EQ(c.tags, tags_of(request.get())) << c.name;
        if (request) {
            EXPECT_EQ(c.second, text_of(request.get(), tag_second_password)) << c.name;
        }
    }
}

struct network_case {
    const char* name;
    const char* netmask;
    bool builds;
};

TEST(RecordFill, NetworkRecordTexts) {
    const network_case cases[] = {
        {"fifteen_characters_fit", "255.255.255.000", true},
        {"empty_is_zero_address", "", true},
        {"sixteen_characters_refused", "0255.255.255.000", false},
        {"twenty_characters_refused", "0255.0255.0255.00000", false},
        {"null_refused", nullptr, false},
    };
    for (const network_case& c : cases) {
        // The other arguments stay fixed, so the netmask alone decides whether a case builds.
        const network_record rec = fill_network_record("10.0.0.5", c.netmask, "", "", "", 0);
        tlv_list_ptr children(build_network_settings(rec));
        EXPECT_EQ(c.builds, children != nullptr) << c.name;
        if (children) {
            EXPECT_EQ(6u, children->count) << c.name;
        }
    }
}

} // namespace
