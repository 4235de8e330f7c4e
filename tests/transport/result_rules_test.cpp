// The two ways commands read the device's result from a reply.
#include <gtest/gtest.h>

#include "codec/tags.h"
#include "status.h"
#include "transport/result_rules.h"
#include "wire.h"

namespace swl::test {
namespace {

// One table builds replies in memory, without a server, and passes each to both result rules with
// the same expected tag. Putting the two results side by side shows where the rules part: on a
// wrong tag, a missing result and positive values.
tlv_ptr decode(uint32_t tag, const std::string& payload) {
    tlv_ptr e(tlv_new());
    EXPECT_EQ(tlv_set(e.get(), tag, uint32_t(payload.size()),
                      reinterpret_cast<const uint8_t*>(payload.data())),
              0);
    return e;
}
std::string result(int v) {
    return child(tag_result, byte(v));
}
const std::string sid = child(tag_session_id, std::string(16, 's'));

TEST(result_rules, plain_and_account) {
    struct row {
        const char* name;
        uint32_t tag;
        std::string payload;
        int plain;
        int account;
    };
    // The account rule turns a positive value v into -2048 - v, so 1 gives -2049 and 127 gives
    // -2175, while zero and negative values pass unchanged. Without a result the plain rule reads
    // 0 and the account rule fails, but a result that is present and empty reads 0 under both.
    const row rows[] = {
        {"no_children", tag_register, "", 0, st_fail},
        {"other_tag", tag_login, sid + result(4), 0, st_wrong_reply},
        {"no_result", tag_register, sid, 0, st_fail},
        {"empty_result_reads_0", tag_register, sid + child(tag_result, ""), 0, 0},
        {"last_result_wins", tag_register, result(3) + sid + result(-2), -2, -2},
        {"positive_1", tag_register, sid + result(1), 1, -2049},
        {"positive_127", tag_register, sid + result(127), 127, -2175},
        {"negative_passes", tag_register, sid + result(-5), -5, -5},
        {"zero", tag_register, sid + result(0), 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tlv_ptr reply = decode(r.tag, r.payload);
        EXPECT_EQ(plain_result_rule(reply.get(), tag_register), r.plain);
        EXPECT_EQ(account_result_rule(reply.get(), tag_register), r.account);
    }
}

} // namespace
} // namespace swl::test
