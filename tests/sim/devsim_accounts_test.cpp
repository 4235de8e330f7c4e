// The device's account rules and its session rule, through whole requests.
#include <gtest/gtest.h>

#include "devsim_test_util.h"

using namespace devsim_test;

namespace {

// Requests are assembled element by element, run against an in-memory device, and judged by the
// result code and by the account list left behind. A session is first issued, then has to log in,
// and only then may it carry commands; the tests break that chain at different points. Add, modify
// and remove are checked by logging in afterwards with old and new passwords, so a rule counts as
// kept when the stored account behaves accordingly. The tags here are shared by all the requests.
constexpr uint32_t t_sid = 0x1000000, t_user = 0x1000020, t_pass = 0x1000021, t_pass2 = 0x1000121,
                   t_a1 = 0x1000022, t_a2 = 0x1000023;

// An empty attribute leaves its element out altogether instead of sending one of zero length,
// which is how a case asks for a missing attribute.
bytes add_request(const bytes& sid, const std::string& name, const std::string& pw, bytes a1 = {1},
                  bytes a2 = {1}) {
    bytes children =
        cat({element(t_sid, sid), element(t_user, text(name)), element(t_pass, text(pw))});
    if (!a1.empty())
        children = cat({children, element(t_a1, a1)});
    if (!a2.empty())
        children = cat({children, element(t_a2, a2)});
    return command(0x1010890, children);
}

// Gets a new session for each attempt and logs in on that one, so checking a password doesn't
// disturb the session a test is already using for commands.
int login_result(devsim::device_state& st, const std::string& user, const std::string& pw) {
    bytes sid = *call(st, command(0x1010810)).child(t_sid);
    return call(st, command(0x1010820, cat({element(t_sid, sid), element(t_user, text(user)),
                                            element(t_pass, text(pw))})))
        .result();
}

TEST(DevsimAccounts, LoginChecksNameAndPasswordAndOnlyIssuedSessions) {
    auto st = test_device();
    EXPECT_EQ(login_result(st, "admin", "admin"), 0);
    EXPECT_EQ(login_result(st, "admin", "Admin"), -1);
    EXPECT_EQ(login_result(st, "nobody", "admin"), -1);
    EXPECT_EQ(login_result(st, "admin", ""), -1);
    // Name and password are right in this request, so the session that was never issued is the one
    // reason for refusal.
    bytes forged(16, 0x77);
    auto reply =
        call(st, command(0x1010820, cat({element(t_sid, forged), element(t_user, text("admin")),
                                         element(t_pass, text("admin"))})));
    EXPECT_EQ(reply.result(), devsim::result_no_session);
    EXPECT_EQ(*reply.child(t_sid), forged); // echoed, so the caller reads the result
}

TEST(DevsimAccounts, CommandsNeedASessionThatLoggedIn) {
    auto st = test_device();
    // This session is really issued, but the login below uses a bad password, so it stays one that
    // has not logged in.
    bytes sid = *call(st, command(0x1010810)).child(t_sid);
    call(st, command(0x1010820, cat({element(t_sid, sid), element(t_user, text("admin")),
                                     element(t_pass, text("bad"))})));
    struct row {
        const char* name;
        bytes body;
    };
    // Each row would change or read something if it were let through. The short session drops the
    // last byte of the issued one, which tests that a prefix is not accepted.
    const row rows[] = {
        {"refused login", add_request(sid, "op", "pw")},
        {"no session element",
         command(0x1010890, cat({element(t_user, text("op")), element(t_pass, text("pw"))}))},
        {"short session element", add_request(bytes(sid.begin(), sid.end() - 1), "op", "pw")},
        {"remove", command(0x10108b0, cat({element(t_sid, sid), element(t_user, text("admin")),
                                           element(t_pass, {})}))},
        {"register",
         command(0x10108c0, cat({element(t_sid, sid), element(0x1000070, {1, 0, 0, 0})}))},
        {"logs", command(0x1010980, element(t_sid, sid))},
    };
    for (const auto& r : rows)
        EXPECT_EQ(call(st, r.body).result(), devsim::result_no_session) << r.name;
    // The refusals must also leave no trace: just the initial account, and no registration.
    EXPECT_EQ(st.accounts.size(), 1u);
    EXPECT_FALSE(st.registered);
}

TEST(DevsimAccounts, AddRules) {
    struct row {
        const char* name;
        std::string account, password;
        bytes a1, a2;
        int result;
    };
    // Texts of 16 characters pass and 17 are refused; attributes 3 and 0 fall outside the accepted
    // values, and {1, 0} is refused for being two bytes long. A missing attribute gives a
    // different code, bad_request, from one with a bad value.
    const row rows[] = {
        {"new account", "op", "pw", {1}, {2}, devsim::result_ok},
        {"16-character texts",
         std::string(16, 'n'),
         std::string(16, 'p'),
         {2},
         {2},
         devsim::result_ok},
        {"empty password", "op", "", {1}, {1}, devsim::result_ok},
        {"duplicate", "admin", "x", {1}, {1}, devsim::result_duplicate_account},
        {"17-character name", std::string(17, 'n'), "pw", {1}, {1}, devsim::result_bad_attributes},
        {"17-character password",
         "op",
         std::string(17, 'p'),
         {1},
         {1},
         devsim::result_bad_attributes},
        {"empty name", "", "pw", {1}, {1}, devsim::result_bad_attributes},
        {"attribute 1 of 3", "op", "pw", {3}, {1}, devsim::result_bad_attributes},
        {"attribute 2 of 0", "op", "pw", {1}, {0}, devsim::result_bad_attributes},
        {"attribute of two bytes", "op", "pw", {1, 0}, {1}, devsim::result_bad_attributes},
        {"attribute 2 missing", "op", "pw", {1}, {}, devsim::result_bad_request},
    };
    for (const auto& r : rows) {
        // A new device for each row, since several rows add "op" and would otherwise meet the
        // duplicate rule.
        auto st = test_device();
        bytes sid = logged_in(st);
        EXPECT_EQ(call(st, add_request(sid, r.account, r.password, r.a1, r.a2)).result(), r.result)
            << r.name;
        // A success leaves two accounts, the initial one and the new one; a refusal leaves one.
        EXPECT_EQ(st.accounts.size(), r.result == 0 ? 2u : 1u) << r.name;
        // Logging in shows the password was stored whole, including the empty one and the one of
        // 16 characters.
        if (r.result == 0) {
            EXPECT_EQ(login_result(st, r.account, r.password), 0) << r.name;
        }
    }
}

TEST(DevsimAccounts, ModifyAndRemoveRules) {
    auto st = test_device();
    bytes sid = logged_in(st);
    // Puts the logged-in session in front of the given fields, so each call below lists just what
    // it changes.
    auto modify = [&](std::initializer_list<bytes> fields) {
        return call(st, command(0x10108a0, cat({element(t_sid, sid), cat(fields)}))).result();
    };
    // The remaining checks all work on this account, so the test stops here if it can't be added.
    ASSERT_EQ(call(st, add_request(sid, "op", "pw")).result(), 0);

    EXPECT_EQ(modify({element(t_user, text("ghost")), element(t_pass2, text("x"))}),
              devsim::result_unknown_account);
    // A bad attribute refuses the whole change: the password stays too.
    EXPECT_EQ(
        modify({element(t_user, text("op")), element(t_pass2, text("new")), element(t_a1, {3})}),
        devsim::result_bad_attributes);
    EXPECT_EQ(login_result(st, "op", "pw"), 0);
    // The password change carries the new password as the second password text.
    EXPECT_EQ(modify({element(t_user, text("op")), element(t_pass2, text("new"))}), 0);
    EXPECT_EQ(login_result(st, "op", "new"), 0);
    // The old password has to stop working as well; accepting the new one alone would not prove a
    // replacement.
    EXPECT_EQ(login_result(st, "op", "pw"), -1);
    // An empty second password leaves the password; attributes change.
    EXPECT_EQ(modify({element(t_user, text("op")), element(t_pass2, {}), element(t_a1, {2}),
                      element(t_a2, {2})}),
              0);
    EXPECT_EQ(login_result(st, "op", "new"), 0);
    EXPECT_EQ(st.find_account("op")->attr1, 2);
    EXPECT_EQ(st.find_account("op")->attr2, 2);
    // The first password element changes the password too when it is sent without the second.
    EXPECT_EQ(modify({element(t_user, text("op")), element(t_pass, text("plain"))}), 0);
    EXPECT_EQ(login_result(st, "op", "plain"), 0);

    auto remove = [&](const std::string& name) {
        return call(st, command(0x10108b0, cat({element(t_sid, sid), element(t_user, text(name)),
                                                element(t_pass, {})})))
            .result();
    };
    EXPECT_EQ(remove("ghost"), devsim::result_unknown_account);
    EXPECT_EQ(remove("op"), 0);
    // Removing the same name twice gives unknown_account, so removal is not silently repeatable.
    EXPECT_EQ(remove("op"), devsim::result_unknown_account);
    // A removed account gets the same -1 as a wrong password.
    EXPECT_EQ(login_result(st, "op", "plain"), -1);
}

} // namespace
