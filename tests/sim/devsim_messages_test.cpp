// Message handling against the byte examples of the protocol: the handshake,
// the information query, request framing, and the discovery probe.
#include <gtest/gtest.h>

#include "devsim_test_util.h"
#include "discovery_answer.h"

using namespace devsim_test;

namespace {

TEST(DevsimMessages, HandshakeOf24BytesAnswersThe40ByteShapeAndOpensASession) {
    auto st = test_device();
    // The request is the 8-byte text, the magic 0x564F524E low byte first, a root length of 8 and
    // the container 0x1010810 with length 0. The root length covers just the container's header.
    bytes request = {'v',  'o', 'r', 'n', '_',  'c',  'm',  'd',  0x4e, 0x52, 0x4f, 0x56,
                     0x08, 0,   0,   0,   0x10, 0x08, 0x01, 0x01, 0,    0,    0,    0};
    auto plan = devsim::handle_command(request.data(), request.size(), st, {});
    // The reply has no text prefix. Its root length 0x20 is the container header (8) plus 24, and
    // the container's 0x18 is the session leaf's header (8) plus the 16 id bytes.
    bytes expected = {0x4e, 0x52, 0x4f, 0x56, 0x20, 0,    0,    0,    0x10, 0x08, 0x01, 0x01,
                      0x18, 0,    0,    0,    0x00, 0x00, 0x00, 0x01, 0x10, 0,    0,    0};
    // The first id that test_device hands out is 01 to 10 hex, which makes the whole reply
    // predictable byte for byte.
    for (int i = 1; i <= 16; ++i)
        expected.push_back(uint8_t(i));
    EXPECT_EQ(plan.http_status, 200);
    EXPECT_EQ(plan.body, expected);
    ASSERT_EQ(st.sessions.size(), 1u);
    EXPECT_FALSE(st.sessions[0].logged_in);
}

TEST(DevsimMessages, InfoQueryNeedsNoSessionAndNamesTheDevice) {
    auto st = test_device();
    auto reply = call(st, command(0x1010840));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.tag, 0x1010840u);
    ASSERT_EQ(reply.children.size(), 1u);
    const bytes* t = reply.child(0x1000060);
    ASSERT_NE(t, nullptr);
    std::string info(t->begin(), t->end());
    // rfind with position 0 matches only at the start, so this requires the model to be the first
    // line.
    EXPECT_EQ(info.rfind("Model SW-100\n", 0), 0u) << info;
    // The newlines on both sides make each match a whole line; without them "Name dev-11" would
    // also be found inside "Name dev-110".
    for (const char* line : {"\nName dev-11\n", "\nLocation rack 1\n", "\nFull SerNo. SN0011\n",
                             "\nMAC Address 02-5E-00-00-01-0B\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line;
}

TEST(DevsimMessages, ExportWithoutSessionIsRefusedWithoutData) {
    // The container example: 0x1010860 holding the one-byte leaf 0x1000002 = 1.
    auto st = test_device();
    // Written out by hand so that the padding shows: the leaf's length is 1, yet it takes 12 bytes
    // with its header and three zero bytes. The container length 12 counts that padding, and the
    // root length 20 adds the container's header.
    bytes request = text("vorn_cmd");
    put_le32(request, 0x564F524E);
    put_le32(request, 20);
    for (uint8_t b :
         {0x60, 0x08, 0x01, 0x01, 0x0c, 0, 0, 0, 0x02, 0, 0, 0x01, 0x01, 0, 0, 0, 0x01, 0, 0, 0})
        request.push_back(b);
    auto reply = call(st, request);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.tag, 0x1010860u);
    EXPECT_EQ(reply.result(), devsim::result_no_session);
    // A refusal must carry neither a session id nor any configuration.
    EXPECT_EQ(reply.child(0x1000000), nullptr);
    EXPECT_EQ(reply.child(0x1000050), nullptr);
}

TEST(DevsimMessages, BodiesThatAreNoFramedMessageGet400AndNoBody) {
    bytes good = command(0x1010810);
    // Patches only the lowest byte of the root length, which is enough for lengths below 256. The
    // correct value for this body is 8.
    auto with_root_length = [&](uint32_t n) {
        bytes b = good;
        b[12] = uint8_t(n);
        return b;
    };
    // The root length is raised to 16 to cover both 8-byte containers, so every length agrees with
    // the body and the second command is the only thing left to refuse.
    bytes two_commands = command(0x1010810);
    two_commands.insert(two_commands.end(), {0x10, 0x08, 0x01, 0x01, 0, 0, 0, 0});
    two_commands[12] = 16;
    // Offset 28 is the low byte of the leaf's length, 5 for "admin". The container holds 16 bytes,
    // 8 of them after the leaf's header, so a claim of 40 runs past its end while the outer
    // lengths stay correct.
    bytes child_past_end = command(0x1010820, element(0x1000020, text("admin")));
    child_past_end[28] = 40; // the leaf claims more than the container holds
    struct row {
        const char* name;
        bytes body;
    };
    const row rows[] = {
        {"empty", {}},
        {"23 bytes", bytes(good.begin(), good.end() - 1)},
        {"no prefix", bytes(good.begin() + 8, good.end())},
        {"html", text("<html><body>hello</body></html>")},
        {"root one byte long", with_root_length(9)},
        {"root one byte short", with_root_length(7)},
        {"body one byte long", cat({good, {0}})},
        {"two commands in the root", two_commands},
        {"child past its container", child_past_end},
    };
    // Most rows are damaged handshakes, so an empty session list shows that none was acted upon
    // before the framing was checked.
    for (const auto& r : rows) {
        auto st = test_device();
        auto plan = devsim::handle_command(r.body.data(), r.body.size(), st, {});
        EXPECT_EQ(plan.http_status, 400) << r.name;
        EXPECT_TRUE(plan.body.empty()) << r.name;
        EXPECT_TRUE(st.sessions.empty()) << r.name;
    }
}

// A probe has the layout of a command without the "vorn_cmd" text: 24 bytes of headers and a
// 16-byte leaf. The values a0 to af are easy to recognise when the answer echoes them.
bytes probe() {
    bytes p;
    for (uint32_t v : {0x564F524Eu, 32u, 0x01010800u, 24u, 0x01000000u, 16u})
        put_le32(p, v);
    for (int i = 0; i < 16; ++i)
        p.push_back(uint8_t(0xa0 + i));
    return p;
}

TEST(DevsimMessages, ProbeOf40BytesGetsEveryFieldInNetworkOrder) {
    auto st = test_device();
    // test_device leaves both DNS addresses and the ipflag at zero, so they are set here to values
    // that a field left unfilled could not match.
    st.net.dns1 = 0x08080808;
    st.net.dns2 = 0x08080404;
    st.net.ipflag = 1;
    st.id.host = 0x0a000064;
    bytes p = probe();
    ASSERT_EQ(p.size(), 40u);
    auto plan = devsim::discovery_answer(p.data(), p.size(), st, {});
    ASSERT_TRUE(plan);
    auto answer = read_reply(bytes(plan->body.begin(), plan->body.end()));
    // read_reply expects the HTTP reply layout, which a datagram shares.
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.tag, 0x1010800u);
    struct field {
        const char* name;
        uint32_t tag;
        bytes value;
    };
    // Addresses go out first octet first: the host 0x0a000064 becomes 10, 0, 0, 100. The port is
    // the exception with its low byte first, 443 = 0x01bb giving bb 01. The echoed leaf is the
    // probe from offset 24 on, after its three headers.
    const field fields[] = {
        {"echoed probe bytes", 0x1000000, bytes(p.begin() + 24, p.end())},
        {"ip", 0x1000010, {10, 0, 0, 11}},
        {"netmask", 0x1000011, {255, 255, 255, 0}},
        {"gateway", 0x1000012, {10, 0, 0, 1}},
        {"dns1", 0x1000013, {8, 8, 8, 8}},
        {"dns2", 0x1001013, {8, 8, 4, 4}},
        {"serial", 0x1000032, text("SN0011")},
        {"mac", 0x1000033, {0x02, 0x5e, 0x00, 0x00, 0x01, 0x0b}},
        {"model", 0x1000034, text("SW-100")},
        {"name", 0x1000037, text("dev-11")},
        {"location", 0x1000038, text("rack 1")},
        {"host", 0x1000039, {10, 0, 0, 100}},
        {"ipflag", 0x100003a, {1}},
        {"configPort", 0x100003b, {0xbb, 0x01}},
    };
    for (const auto& f : fields) {
        const bytes* got = answer.child(f.tag);
        ASSERT_NE(got, nullptr) << f.name;
        EXPECT_EQ(*got, f.value) << f.name;
    }
    // For these two tags only their presence is required; their values are not pinned here.
    EXPECT_NE(answer.child(0x1000036), nullptr);
    EXPECT_NE(answer.child(0x1000031), nullptr);
    EXPECT_LE(plan->body.size(), 1024u);
}

TEST(DevsimMessages, DatagramsThatAreNoProbeGetNoAnswer) {
    bytes p = probe();
    bytes other_container = p;
    // The low byte of the container tag turns 0x1010800 into 0x1010810, the handshake, which is a
    // command and no probe.
    other_container[8] = 0x10;
    bytes long_root = p;
    // 33 claims one byte more than the 32 that follow the root header, while the datagram keeps
    // its 40 bytes.
    long_root[4] = 33;
    struct row {
        const char* name;
        bytes datagram;
    };
    // Seven bytes do not even hold the 8-byte root header, so the size has to be checked before
    // any field is read.
    const row rows[] = {
        {"39 bytes", bytes(p.begin(), p.end() - 1)},
        {"7 bytes", bytes(p.begin(), p.begin() + 7)},
        {"handshake container", other_container},
        {"root length one more", long_root},
        {"command framing", cat({text("vorn_cmd"), p})},
    };
    auto st = test_device();
    for (const auto& r : rows)
        EXPECT_FALSE(devsim::discovery_answer(r.datagram.data(), r.datagram.size(), st, {}))
            << r.name;
}

} // namespace
