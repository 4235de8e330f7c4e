// Address and MAC texts: the conversions every ARP step starts with.
#include "arp/ip_text_to_addr.h"
#include "arp/mac_text_to_bytes.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <string>

namespace swl {
namespace {

// One text and the six bytes expected from it. The rows pin the reading rule: at most 17
// characters are looked at, non-hex ones are skipped, digits pair up in order, and bytes without a
// full pair stay zero. In "0-1-2-3-4-5-6-7-8-9-a-b" the first 17 characters hold the digits 0 to
// 8, which give 01 23 45 67; the lone 8 is dropped.
struct mac_case {
    const char* name;
    const char* text;
    hw_addr6 bytes;
};

const mac_case mac_cases[] = {
    {"hyphens_mixed_case", "00-1A-2b-3C-4d-5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
    {"colons", "00:1a:2b:3c:4d:5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
    {"bare_digits", "001a2b3c4d5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
    {"read_to_17th_character", "00:11:22:33:44:55:66", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"window_of_17_characters", "0-1-2-3-4-5-6-7-8-9-a-b", {0x01, 0x23, 0x45, 0x67, 0, 0}},
    {"non_hex_skipped", "zz00112233445566", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"pairs_by_order_not_separator", "0:1:2:3:4:5", {0x01, 0x23, 0x45, 0, 0, 0}},
    {"short_text_zero_filled", "aa:bb", {0xAA, 0xBB, 0, 0, 0, 0}},
    {"lone_last_digit_fills_nothing", "aabbc", {0xAA, 0xBB, 0, 0, 0, 0}},
    {"stops_after_12_digits", "112233445566778899", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
    {"empty", "", {0, 0, 0, 0, 0, 0}},
    {"null", nullptr, {0, 0, 0, 0, 0, 0}},
};

class MacText : public ::testing::TestWithParam<mac_case> {};

TEST_P(MacText, Bytes) {
    EXPECT_EQ(mac_text_to_bytes(GetParam().text), GetParam().bytes);
}

// gtest takes letters, digits and underscores in these names and needs them unique within the
// suite, so new rows must be named that way.
INSTANTIATE_TEST_SUITE_P(Cases, MacText, ::testing::ValuesIn(mac_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Must stay defined above ip_cases: objects in one source file are initialized in order, and the
// table takes c_str() from this one.
const std::string long_text(66, '1');

struct ip_case {
    const char* name;
    const char* text;
    bool converts;
    const char* dotted; // what the address reads back as
};

const ip_case ip_cases[] = {
    {"plain", "10.0.0.1", true, "10.0.0.1"},
    {"all_ones", "255.255.255.255", true, "255.255.255.255"},
    {"zero", "0.0.0.0", true, "0.0.0.0"},
    {"three_parts", "10.0.1", false, nullptr},
    {"octet_too_big", "10.0.0.256", false, nullptr},
    {"leading_space", " 10.0.0.1", false, nullptr},
    {"trailing_text", "10.0.0.1x", false, nullptr},
    {"empty", "", false, nullptr},
    {"null", nullptr, false, nullptr},
    {"longer_than_65", long_text.c_str(), false, nullptr},
};

class IpText : public ::testing::TestWithParam<ip_case> {};

// A text that converts is silent; one that does not writes its error line
// with the last error, and hands back no address.
TEST_P(IpText, ConvertsOrLogs) {
    const ip_case& c = GetParam();
    // Cleared first, so the EINVAL in the expected line has to come from this call and not from an
    // earlier case.
    set_last_error(0);
    ::testing::internal::CaptureStdout();
    std::optional<uint32_t> addr = ip_text_to_addr(c.text);
    // Ends the capture before the first assertion. An ASSERT that returned early would leave it
    // running, and gtest allows one stdout capture at a time.
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(addr.has_value(), c.converts);
    if (c.converts) {
        EXPECT_EQ(out, "");
        char back[ipv4_string_size];
        ASSERT_EQ(ipv4_addr_to_string(*addr, back, sizeof back), 0);
        EXPECT_STREQ(back, c.dotted);
        EXPECT_EQ(*addr, inet_addr(c.dotted)); // network byte order
    } else {
        EXPECT_EQ(out, "error ret=" + std::to_string(EINVAL) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IpText, ::testing::ValuesIn(ip_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ipv4Text, AddressToTextNeedsSixteenBytes) {
    char out[ipv4_string_size];
    ASSERT_EQ(ipv4_addr_to_string(inet_addr("255.255.255.255"), out, sizeof out), 0);
    EXPECT_STREQ(out, "255.255.255.255");
    EXPECT_EQ(ipv4_addr_to_string(inet_addr("1.2.3.4"), out, sizeof out - 1), -1);
    EXPECT_STREQ(out, "");
}

TEST(Ipv4Text, PtonAnswersOneOrZero) {
    // 7 is a marker: the refused texts below must leave it in place.
    uint32_t addr = 7;
    EXPECT_EQ(ipv4_pton("192.168.1.20", &addr), 1);
    EXPECT_EQ(addr, inet_addr("192.168.1.20"));
    addr = 7;
    EXPECT_EQ(ipv4_pton("192.168.1", &addr), 0);
    EXPECT_EQ(ipv4_pton(nullptr, &addr), 0);
    EXPECT_EQ(addr, 7u);
}

} // namespace
} // namespace swl
