// Fault texts, how each fault bends a reply, and how faults are matched to
// requests and counted down.
#include <gtest/gtest.h>

#include "devsim_test_util.h"
#include "discovery_answer.h"
#include "faults.h"

using namespace devsim_test;
using devsim::fault_type;

namespace {

// Fault texts are parsed into fault values, which are then handed to the device's request handlers
// or to a table that decides which of them apply. Most tests make a normal reply first and compare
// the bent one with it, so each fault is seen to change the part it names. Login, handshake,
// export, logs and discovery replies are covered. The last test follows how the table matches
// faults to a kind of request and uses up those with a count. A text that doesn't parse fails the
// calling test and is left out of the list.
std::vector<devsim::fault> faults_of(std::initializer_list<const char*> written) {
    std::vector<devsim::fault> out;
    for (const char* s : written) {
        std::string why;
        auto f = devsim::parse_fault(s, &why);
        EXPECT_TRUE(f) << s << ": " << why;
        if (f)
            out.push_back(*f);
    }
    return out;
}

TEST(DevsimFaults, FaultTextsParseOrAreRefusedWithAReason) {
    struct row {
        const char* written;
        bool good;
    };
    // Many rows come in pairs on either side of a rule. A data size of 73400320 is accepted and
    // one more is refused; "0a0b" is two whole bytes while "0a0" ends in half of one; a count of 2
    // is fine and a count of 0 is not. Some faults are also tied to a kind, so cert is accepted
    // for all and refused for login.
    const row rows[] = {
        {"login:result=-1,5", true},
        {"all:delay=1500", true},
        {"export:data-size=73400320", true},
        {"export:data-size=73400321", false},
        {"handshake:extra=0x1000099:0a0b", true},
        {"handshake:extra=0x1000099:0a0", false},
        {"handshake:extra=0x1000099:0AfF", true},
        {"handshake:extra=0x1000099:0g", false},
        {"handshake:extra=0x1000099:0:", false},
        {"firmware:slow-read=65536@2", true},
        {"firmware:slow-read=0", false},
        {"all:cert=untrusted", true},
        {"login:cert=untrusted", false},
        {"all:no-continue", true},
        {"firmware:no-continue", false},
        {"discovery:long-text=model", true},
        {"discovery:long-text=colour", false},
        {"discovery:dns-instance=2", true},
        {"login:result=300", false},
        {"login:result", false},
        {"login:wrong-session=1", false},
        {"switch:result=1", false},
        {"login:explode", false},
        {"login:result=1@0", false},
        {"info:body=3530", true},
        {"info:body=353", false},
        {"info:body", false},
        {"nokind", false},
        {"unknown:result=1", false},
    };
    for (const auto& r : rows) {
        std::string why;
        auto f = devsim::parse_fault(r.written, &why);
        EXPECT_EQ(bool(f), r.good) << r.written;
        // The reason is required only for a refusal; a good text says nothing about what it leaves
        // there.
        if (!r.good) {
            EXPECT_FALSE(why.empty()) << r.written;
        }
    }
}

TEST(DevsimFaults, ReplyFaultsBendTheLoginReply) {
    auto st = test_device();
    bytes sid = *call(st, command(0x1010810)).child(0x1000000);
    // One login body serves all the faults below, replayed on the same session, so differences
    // between replies come from the faults and not from the request.
    bytes login =
        command(0x1010820, cat({element(0x1000000, sid), element(0x1000020, text("admin")),
                                element(0x1000021, text("admin"))}));
    // Goes to the handler directly because the checks need the whole plan: body, HTTP status,
    // delay and the close and silent flags.
    auto plan_for = [&](std::initializer_list<const char*> written) {
        return devsim::handle_command(login.data(), login.size(), st, faults_of(written));
    };
    auto normal = plan_for({});

    // Two listed results become two result elements after the session: -1 goes out as the byte
    // 0xff and 5 as 5, which makes three children.
    auto two = read_reply(plan_for({"login:result=-1,5"}).body);
    ASSERT_EQ(two.children.size(), 3u);
    EXPECT_EQ(two.children[1], (std::pair<uint32_t, bytes>{0x1000001, {0xff}}));
    EXPECT_EQ(two.children[2], (std::pair<uint32_t, bytes>{0x1000001, {5}}));

    EXPECT_EQ(read_reply(plan_for({"login:missing=0x1000000"}).body).child(0x1000000), nullptr);
    EXPECT_EQ(read_reply(plan_for({"login:foreign-tag=0x10108a0"}).body).tag, 0x10108a0u);
    // The session keeps its length and differs in its last byte alone, so a client has to compare
    // it to the end to notice.
    bytes wrong = *read_reply(plan_for({"login:wrong-session"}).body).child(0x1000000);
    EXPECT_EQ(bytes(wrong.begin(), wrong.end() - 1), bytes(sid.begin(), sid.end() - 1));
    EXPECT_NE(wrong.back(), sid.back());
    EXPECT_EQ(read_reply(plan_for({"login:session-len=8"}).body).child(0x1000000)->size(), 8u);
    auto extra = read_reply(plan_for({"login:extra=0x1000099:0102"}).body);
    EXPECT_EQ(*extra.child(0x1000099), (bytes{1, 2}));
    auto repeated = read_reply(plan_for({"login:repeat=0x1000001"}).body);
    // A plain login reply has a session and a result; repeating the result makes three.
    EXPECT_EQ(repeated.children.size(), 3u);

    EXPECT_EQ(plan_for({"login:body-long"}).body.size(), normal.body.size() + 1);
    EXPECT_EQ(plan_for({"login:body-short"}).body.size(), normal.body.size() - 1);
    EXPECT_TRUE(plan_for({"login:empty"}).body.empty());
    // The hex pairs 35 30 20 31 30 are the characters "50 10", sent as the entire body.
    EXPECT_EQ(plan_for({"login:body=3530203130"}).body, bytes({'5', '0', ' ', '1', '0'}));
    auto html = plan_for({"login:html=503"});
    EXPECT_EQ(std::string(html.body.begin(), html.body.begin() + 6), "<html>");
    EXPECT_EQ(html.http_status, 503);
    // The root's length sits at byte 4 and the container's at byte 12. These faults shift the
    // declared number by the given amount, here one up and one down.
    EXPECT_EQ(get32(plan_for({"login:root-len=1"}).body.data() + 4),
              get32(normal.body.data() + 4) + 1);
    EXPECT_EQ(get32(plan_for({"login:container-len=-1"}).body.data() + 12),
              get32(normal.body.data() + 12) - 1);
    EXPECT_EQ(plan_for({"login:truncate=6"}).body.size(), 6u);

    // Three faults at once: each sets its own part of the plan, and the body stays equal to the
    // normal one because none of them touches it.
    auto transport = plan_for({"login:delay=250", "login:close", "login:status=500"});
    EXPECT_EQ(transport.delay_ms, 250u);
    EXPECT_TRUE(transport.abort_after);
    EXPECT_EQ(transport.http_status, 500);
    EXPECT_EQ(transport.body, normal.body);
    EXPECT_TRUE(plan_for({"login:silent"}).silent);
}

TEST(DevsimFaults, RepeatedHandshakeSessionIsASecondWorkingSession) {
    auto st = test_device();
    // Repeating the session tag issues another session instead of copying the first, so the reply
    // holds two different values.
    auto hs = call(st, command(0x1010810), faults_of({"handshake:repeat=0x1000000"}));
    ASSERT_EQ(hs.children.size(), 2u);
    bytes second = hs.children[1].second;
    EXPECT_NE(hs.children[0].second, second);
    // Logs in with the second session, which shows the device recorded it too.
    auto login = call(
        st, command(0x1010820, cat({element(0x1000000, second), element(0x1000020, text("admin")),
                                    element(0x1000021, text("admin"))})));
    EXPECT_EQ(login.result(), 0);
}

TEST(DevsimFaults, DataLeafFaultsOnExportAndLogs) {
    auto st = test_device();
    bytes sid = logged_in(st);
    bytes exp = command(0x1010860, cat({element(0x1000000, sid), element(0x1000002, {1})}));
    bytes logs = command(0x1010980, element(0x1000000, sid));

    auto normal = call(st, exp);
    ASSERT_EQ(normal.children.size(), 3u);
    EXPECT_EQ(normal.children[1].first, 0x1000001u); // result before data
    EXPECT_EQ(*normal.child(0x1000050), st.config);

    // The configuration is replaced by generated text of the asked size. The text is the same for
    // a given size, so the test can rebuild it and compare every byte.
    auto big = call(st, exp, faults_of({"export:data-size=100000"}));
    EXPECT_EQ(*big.child(0x1000050), devsim::deterministic_text(100000));
    // The default order is session, result, data; this list swaps the last two, for readers that
    // expect the result first.
    auto reordered = call(st, exp, faults_of({"export:order=0x1000000,0x1000050,0x1000001"}));
    EXPECT_EQ(reordered.children[1].first, 0x1000050u);
    EXPECT_EQ(reordered.children[2].first, 0x1000001u);
    // Moves the log data to the tag that export uses: nothing remains under the usual tag, and the
    // size is unchanged.
    auto under_config_tag = call(st, logs, faults_of({"logs:data-tag=0x1000050"}));
    EXPECT_EQ(under_config_tag.child(0x1000051), nullptr);
    EXPECT_EQ(under_config_tag.child(0x1000050)->size(), st.log_size);
}

TEST(DevsimFaults, DiscoveryAnswerFaults) {
    auto st = test_device();
    bytes p;
    // Each length counts what follows its own header. The six words take 24 bytes and the filler
    // brings the packet to 40, so the lengths are 40 - 8 = 32, 40 - 16 = 24 and 40 - 24 = 16.
    for (uint32_t v : {0x564F524Eu, 32u, 0x01010800u, 24u, 0x01000000u, 16u})
        put_le32(p, v);
    p.resize(40, 0x5a);
    // The answer is dereferenced without a check, so the packet above has to be one the device
    // replies to.
    auto answer = [&](std::initializer_list<const char*> written) {
        return *devsim::discovery_answer(p.data(), p.size(), st, faults_of(written));
    };
    // Without a number the long text is 41 bytes; with ":200" it is exactly that long.
    EXPECT_EQ(read_reply(answer({"discovery:long-text=model"}).body).child(0x1000034)->size(), 41u);
    EXPECT_EQ(read_reply(answer({"discovery:long-text=name:200"}).body).child(0x1000037)->size(),
              200u);
    // The instance number is part of the tag: 0x1001013 gives way to 0x1002013, and the value
    // keeps its four bytes.
    auto odd = read_reply(answer({"discovery:dns-instance=2"}).body);
    EXPECT_EQ(odd.child(0x1001013), nullptr);
    EXPECT_EQ(odd.child(0x1002013)->size(), 4u);
    EXPECT_EQ(answer({"discovery:truncate=7"}).body.size(), 7u);
    EXPECT_TRUE(answer({"discovery:silent"}).silent);
    auto b = answer({"discovery:root-len=1"}).body;
    // The true length is the body without its 8-byte header; the fault declares one more than
    // that.
    EXPECT_EQ(get32(b.data() + 4), b.size() - 8 + 1);
}

TEST(DevsimFaults, TableMatchesKindsAndCountsDown) {
    devsim::fault_table table;
    // The table mixes counted and uncounted faults, for one kind and for all, so that a take shows
    // both the matching and the counting.
    for (auto& f : faults_of({"login:result=1@2", "all:delay=10", "all:html",
                              "all:cert=wrongname@1", "logs:empty"}))
        table.add(f);
    auto names = [](const std::vector<devsim::fault>& fs) {
        std::string s;
        for (const auto& f : fs)
            s += f.written + ";";
        return s;
    };
    // The certificate fault is absent though it is written for all kinds: it belongs to the
    // connection and is taken separately below.
    EXPECT_EQ(names(table.take(devsim::command_kind::handshake)), "all:delay=10;all:html;");
    EXPECT_EQ(names(table.take(devsim::command_kind::login)),
              "login:result=1@2;all:delay=10;all:html;");
    EXPECT_EQ(names(table.take(devsim::command_kind::discovery)),
              "all:delay=10;"); // html means nothing there
    // The login fault had two uses. The first login took one, the discovery in between took none,
    // and this login takes the last, so the next one no longer lists it. The text still says "@2"
    // because it is kept as written.
    EXPECT_EQ(names(table.take(devsim::command_kind::login)),
              "login:result=1@2;all:delay=10;all:html;");
    EXPECT_EQ(names(table.take(devsim::command_kind::login)), "all:delay=10;all:html;");
    // A count of 1 serves a single connection, so the second take finds nothing.
    ASSERT_TRUE(table.take_connection(fault_type::cert));
    EXPECT_FALSE(table.take_connection(fault_type::cert));
    // Clears the faults written for "all" and leaves those of a named kind; the login fault is
    // already used up, so just the logs one remains.
    table.clear("all");
    EXPECT_EQ(table.list(), std::vector<std::string>{"logs:empty"});
    table.clear();
    EXPECT_TRUE(table.list().empty());
}

} // namespace
