/*
 * Runs both overloads of utf16_to_utf8 over tables of cases: one writes into a fixed buffer and
 * returns a byte count or -1, the other fills a std::string and returns a bool. Input is taken by
 * length, not up to a zero, and a text that cannot be converted whole must leave empty output and
 * a last error instead of a shortened result. The table tests clear the last error first, since
 * success is checked as leaving it at 0.
 */
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/last_error.h"

namespace swl {
namespace {

struct conversion_case {
    const char* name;
    std::u16string units;
    size_t out_size;
    int expected_error; // 0: converts
    std::string expected_text;
};

class Utf16ToUtf8 : public ::testing::TestWithParam<conversion_case> {};

TEST_P(Utf16ToUtf8, ConvertsByLengthOrEmptiesTheBuffer) {
    const conversion_case& c = GetParam();
    // The 'x' filling makes both outcomes visible: success must write its own terminator, and
    // failure must zero the whole buffer, not just its first byte.
    std::vector<char> out(c.out_size, 'x');
    std::vector<uint16_t> units(c.units.begin(), c.units.end());
    set_last_error(0);
    const int n = utf16_to_utf8(units.data(), units.size(), out.data(), out.size());
    if (c.expected_error == 0) {
        ASSERT_EQ(n, static_cast<int>(c.expected_text.size()));
        EXPECT_EQ(std::string(out.data()), c.expected_text);
        EXPECT_EQ(last_error(), 0);
    } else {
        EXPECT_EQ(n, -1);
        EXPECT_EQ(last_error(), c.expected_error);
        EXPECT_EQ(std::vector<char>(c.out_size, '\0'), out)
            << "a failed path must leave nothing behind";
    }
}

// Sizes count UTF-8 bytes plus the terminator: "abcd" needs 5 and fits in 5, "abcde" needs 6, and
// "ab" with U+00E9 needs 2 + 2 + 1 = 5 and does not fit in 4. The embedded zero case gives its
// length, 8, because a literal without one would end at the zero.
const conversion_case conversion_cases[] = {
    {"ascii", u"/tmp/fw.bin", 1024, 0, "/tmp/fw.bin"},
    {"empty", u"", 8, 0, ""},
    {"latin", u"/tmp/caf\u00e9.cfg", 1024, 0, "/tmp/caf\xc3\xa9.cfg"},
    {"cjk", u"/\u65e5\u672c", 1024, 0, "/\xe6\x97\xa5\xe6\x9c\xac"},
    {"surrogate_pair", u"/\U0001F600", 1024, 0, "/\xf0\x9f\x98\x80"},
    {"lone_high_at_end", std::u16string(u"/a") + char16_t(0xD83D), 1024, EILSEQ, ""},
    {"high_then_letter", std::u16string(u"/") + char16_t(0xD83D) + u"a", 1024, EILSEQ, ""},
    {"lone_low", std::u16string(u"/") + char16_t(0xDE00), 1024, EILSEQ, ""},
    {"embedded_zero", std::u16string(u"/tmp/a\0b", 8), 1024, EILSEQ, ""},
    {"fits_with_terminator", u"abcd", 5, 0, "abcd"},
    {"one_byte_too_long", u"abcde", 5, ENAMETOOLONG, ""},
    {"multibyte_does_not_fit", u"ab\u00e9", 4, ENAMETOOLONG, ""},
};

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8, ::testing::ValuesIn(conversion_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8Length, ReadsOnlyTheGivenCount) {
    const uint16_t units[] = {'a', 'b', 0xD800, 'c'}; // the surrogate lies past the count
    char out[8];
    // Reading one unit too many would meet 0xD800 with no low surrogate after it, and the text
    // would be refused.
    EXPECT_EQ(utf16_to_utf8(units, 2, out, sizeof out), 2);
    EXPECT_STREQ(out, "ab");
}

struct text_case {
    const char* name;
    std::u16string units;
    bool converts;
    std::string expected_text;
};

class Utf16ToUtf8Text : public ::testing::TestWithParam<text_case> {};

// Every Java text argument: standard UTF-8 (a character outside the BMP is
// four bytes, never two three-byte surrogate halves), no length limit, and
// nothing at all for a text that UTF-8 cannot carry.
TEST_P(Utf16ToUtf8Text, ConvertsWholeOrRefuses) {
    const text_case& c = GetParam();
    std::vector<uint16_t> units(c.units.begin(), c.units.end());
    // Starts non-empty so that a refused text, and an empty one that converts, must both clear it.
    std::string out = "stale";
    set_last_error(0);
    EXPECT_EQ(utf16_to_utf8(units.data(), units.size(), out), c.converts);
    EXPECT_EQ(out, c.expected_text);
    EXPECT_EQ(last_error(), c.converts ? 0 : EILSEQ);
}

const text_case text_cases[] = {
    {"ascii", u"admin", true, "admin"},
    {"empty", u"", true, ""},
    {"outside_bmp", u"p😀", true, "p\xf0\x9f\x98\x80"},
    {"longer_than_a_path_buffer", std::u16string(3000, u'\u20ac'), true,
     [] {
         // U+20AC takes three bytes in UTF-8, so the 3000 units must come out as 9000 bytes.
         std::string s;
         for (int i = 0; i < 3000; ++i)
             s += "\xe2\x82\xac";
         return s;
     }()},
    {"zero", std::u16string(u"ad\0min", 6), false, ""},
    {"lone_high", std::u16string(u"p") + char16_t(0xD83D), false, ""},
    {"lone_low", char16_t(0xDE00) + std::u16string(u"p"), false, ""},
    {"pair_reversed", std::u16string({char16_t(0xDE00), char16_t(0xD83D)}), false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8Text, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace swl
