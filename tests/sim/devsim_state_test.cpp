// What the commands leave in the device's state: network settings (and how
// discovery reports them), registration, configuration and debug logs.
#include <gtest/gtest.h>

#include "devsim_test_util.h"
#include "discovery_answer.h"
#include "partial_config.h"

using namespace devsim_test;

namespace {

TEST(DevsimState, NetworkSettingsArriveLastOctetFirstAndDiscoveryReportsThemFirstOctetFirst) {
    auto st = test_device();
    bytes sid = logged_in(st);
    // The octets are sent in reverse: {5, 0, 0, 10} is 0x0a000005 low byte first, or 10.0.0.5.
    bytes request =
        command(0x1010830, cat({element(0x1000000, sid), element(0x1000010, {5, 0, 0, 10}),
                                element(0x1000011, {0, 0, 255, 255}),
                                element(0x1000012, {1, 0, 0, 10}), element(0x1000013, {1, 1, 1, 1}),
                                element(0x1001013, {2, 2, 0, 10}), element(0x100003a, {3})}));
    // 96 is the session leaf (24), five address leaves of 12 and the ipflag leaf, whose single
    // byte is padded to four and so takes 12 as well.
    ASSERT_EQ(get32(request.data() + 20), 96u);
    EXPECT_EQ(call(st, request).result(), 0);
    EXPECT_EQ(devsim::ipv4_text(st.net.ip), "10.0.0.5");
    EXPECT_EQ(devsim::ipv4_text(st.net.netmask), "255.255.0.0");
    EXPECT_EQ(devsim::ipv4_text(st.net.dns2), "10.0.2.2");
    EXPECT_EQ(st.net.ipflag, 3);

    bytes p;
    for (uint32_t v : {0x564F524Eu, 32u, 0x01010800u, 24u, 0x01000000u, 16u})
        put_le32(p, v);
    // The six words make 24 bytes; growing to 40 supplies the 16 value bytes of the probe's leaf
    // as zeros.
    p.resize(40, 0);
    auto answer = read_reply(devsim::discovery_answer(p.data(), p.size(), st, {})->body);
    // The reverse of the request's order for the same address. The parentheses around bytes{...}
    // are needed because the macro would otherwise split its arguments at the commas inside the
    // braces.
    EXPECT_EQ(*answer.child(0x1000010), (bytes{10, 0, 0, 5}));
    EXPECT_EQ(*answer.child(0x1000011), (bytes{255, 255, 0, 0}));
    EXPECT_EQ(*answer.child(0x1000012), (bytes{10, 0, 0, 1}));
    EXPECT_EQ(*answer.child(0x1001013), (bytes{10, 0, 2, 2}));
    EXPECT_EQ(*answer.child(0x100003a), (bytes{3}));
}

TEST(DevsimState, BadWidthsChangeNothing) {
    struct row {
        const char* name;
        uint32_t tag;
        bytes value;
    };
    // An address must be exactly four bytes and the ipflag exactly one; both a short and a long
    // value are tried.
    const row rows[] = {
        {"3-byte address", 0x1000010, {1, 0, 10}},
        {"5-byte netmask", 0x1000011, {0, 0, 0, 255, 255}},
        {"2-byte ipflag", 0x100003a, {1, 1}},
    };
    for (const auto& r : rows) {
        auto st = test_device();
        bytes sid = logged_in(st);
        auto before = st.net.ip;
        // A valid gateway leaf stands before the bad one. The command must be refused as a whole,
        // so a handler that stores each leaf as it reads it would fail here.
        auto reply = call(
            st, command(0x1010830, cat({element(0x1000000, sid), element(0x1000012, {9, 0, 0, 10}),
                                        element(r.tag, r.value)})));
        EXPECT_EQ(reply.result(), devsim::result_bad_request) << r.name;
        EXPECT_EQ(st.net.ip, before) << r.name;
        EXPECT_EQ(st.net.gateway, 0x0a000001u) << r.name;
    }
}

TEST(DevsimState, RegistrationKeepsTheLittleEndianValue) {
    auto st = test_device();
    bytes sid = logged_in(st);
    EXPECT_EQ(call(st, command(0x10108c0, cat({element(0x1000000, sid),
                                               element(0x1000070, {0xff, 0xff, 0xff, 0xff})})))
                  .result(),
              0);
    // Four ff bytes read as a signed 32-bit number give -1. The next request stores 1 over it, so
    // the value can be changed again.
    EXPECT_EQ(st.registered, -1);
    EXPECT_EQ(call(st, command(0x10108c0,
                               cat({element(0x1000000, sid), element(0x1000070, {1, 0, 0, 0})})))
                  .result(),
              0);
    EXPECT_EQ(st.registered, 1);
    // Without the 0x1000070 leaf there is nothing to store, and the command is refused even though
    // the session is valid.
    EXPECT_EQ(call(st, command(0x10108c0, element(0x1000000, sid))).result(),
              devsim::result_bad_request);
}

TEST(DevsimState, ImportReplacesAndExportReturnsTheConfiguration) {
    auto st = test_device();
    bytes sid = logged_in(st);
    // A zero byte, ff and a newline show that the configuration is kept as raw bytes and not as a
    // C string. Six bytes also need padding on the wire, which must not come back as part of the
    // export.
    bytes config = {0, 1, 2, 0xff, 'x', '\n'};
    EXPECT_EQ(
        call(st, command(0x1010850, cat({element(0x1000000, sid), element(0x1000050, config)})))
            .result(),
        0);
    EXPECT_EQ(st.config, config);
    auto exported =
        call(st, command(0x1010860, cat({element(0x1000000, sid), element(0x1000002, {0})})));
    EXPECT_EQ(exported.result(), 0);
    EXPECT_EQ(*exported.child(0x1000050), config);
}

TEST(DevsimState, PartialTextsSetKeysAndAppendLines) {
    struct row {
        const char* name;
        std::string before, text, after;
    };
    // A line with a key before its "=" replaces the line with the same key, in its old place;
    // other lines go to the end. "c=4" lacks a newline and gains one. "a=2" must not touch "ab=1",
    // and "=x" has no key, so it is appended as it is.
    const row rows[] = {
        {"replaces a key", "a=1\nb=2\n", "b=3\n", "a=1\nb=3\n"},
        {"appends a new key", "a=1\n", "c=4", "a=1\nc=4\n"},
        {"appends a plain line", "a=1\n", "vlan 5\n", "a=1\nvlan 5\n"},
        {"drops carriage returns and empty lines", "a=1\n", "a=2\r\n\r\n\nz\r\n", "a=2\nz\n"},
        {"key must match whole", "ab=1\n", "a=2\n", "ab=1\na=2\n"},
        {"line starting with = is plain", "a=1\n", "=x\n", "a=1\n=x\n"},
    };
    for (const auto& r : rows) {
        bytes config = text(r.before);
        // Edits the buffer in place, so the same variable is compared afterwards.
        devsim::apply_partial_config(config, reinterpret_cast<const uint8_t*>(r.text.data()),
                                     r.text.size());
        EXPECT_EQ(std::string(config.begin(), config.end()), r.after) << r.name;
    }
    auto st = test_device();
    bytes sid = logged_in(st);
    EXPECT_EQ(call(st, command(0x1010870, cat({element(0x1000000, sid),
                                               element(0x1000050, text("hostname=core\n"))})))
                  .result(),
              0);
    // The device starts with "hostname=dev-11", so the one remaining line shows that the command
    // replaced the key and did not append a second one.
    EXPECT_EQ(st.config, text("hostname=core\n"));
}

TEST(DevsimState, DebugLogsHaveTheConfiguredSizeAndFixedContent) {
    auto st = test_device();
    bytes sid = logged_in(st);
    // Each log line is 20 bytes with its newline, so 45 bytes hold two lines and the first five
    // characters of the third. The size cuts the text wherever it falls, even inside a line.
    st.log_size = 45;
    auto reply = call(st, command(0x1010980, element(0x1000000, sid)));
    EXPECT_EQ(reply.result(), 0);
    EXPECT_EQ(std::string(reply.child(0x1000051)->begin(), reply.child(0x1000051)->end()),
              "devsim log 00000000\ndevsim log 00000001\ndevsi");
}

} // namespace
