// The classic IPv4 text forms, checked against the C library's inet_aton.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "codec/builders.h"

namespace swl {
namespace {

struct form_case {
    const char* text;
    bool ok;
    uint32_t value;
};

// The last part fills the bytes that are left, which sets its upper bound: after one part it may
// reach 2^24 - 1, so "1.16777215" parses and "1.16777216" does not.
TEST(ParseIpv4Classic, AgreesWithInetAton) {
    const form_case cases[] = {
        {"10.0.0.5", true, 0x0a000005},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xffffffff},
        {"10.5", true, 0x0a000005},      // a.b: b fills 24 bits
        {"10.1.5", true, 0x0a010005},    // a.b.c: c fills 16 bits
        {"167772165", true, 0x0a000005}, // a: one 32-bit number
        {"1.16777215", true, 0x01ffffff},
        {"1.16777216", false, 0},
        {"1.2.65535", true, 0x0102ffff},
        {"1.2.65536", false, 0},
        {"4294967295", true, 0xffffffff},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"0x0A.0X0.0x0.0xff", true, 0x0a0000ff},
        {"0xA000005", true, 0x0a000005},
        {"012.0.0.017", true, 0x0a00000f}, // leading 0: octal
        {"00000000001.2.3.4", true, 0x01020304},
        {"08.1.1.1", false, 0}, // 8 is no octal digit
        {"0x.1.1.1", false, 0},
        {"0xg", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.256", false, 0},
        {"1.2.3.4.", false, 0},
        {"1.2.3.4.5", false, 0},
        {".1.2.3", false, 0},
        {"1..2.3", false, 0},
        {"1.2.3.4x", false, 0},
        {"1.2.3.4 trailing", true, 0x01020304}, // a blank ends the text
        {"1.2.3.4\t", true, 0x01020304},
        {" 1.2.3.4", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"", false, 0},
    };
    for (const form_case& c : cases) {
        // The quotes make the empty text and leading or trailing blanks visible in a failure
        // message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        uint32_t value = 0;
        const bool ok = parse_ipv4_classic(c.text, &value);
        EXPECT_EQ(ok, c.ok);
        in_addr libc{};
        // Compared for refused texts too, so accepting more than the C library fails just as
        // accepting less does.
        EXPECT_EQ(inet_aton(c.text, &libc) != 0, ok);
        if (ok) {
            EXPECT_EQ(value, c.value);
            // inet_aton stores network byte order; ntohl brings it to the host order of the
            // parser.
            EXPECT_EQ(value, ntohl(libc.s_addr));
        }
    }
}

} // namespace
} // namespace swl
