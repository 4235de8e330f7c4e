/*
 * Checks how parse_unicast_search_dev picks the model, name, location, serial and MAC address out
 * of a plain-text device description. A table pairs each text with the fields expected from it,
 * parsed into a zeroed record, so a field that was not found or did not fit reads as empty. Two
 * further tests cover the byte count that bounds the text and the refusals, which are told apart
 * by the line printed to standard output.
 */
#include "discovery/parse_unicast_search_dev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace swl {
namespace {

// An empty string or six zero bytes means the field must stay as the zeroed record had it.
struct info_case {
    const char* name;
    std::string text;
    std::string model, dev_name, location, serial;
    std::vector<uint8_t> mac; // six bytes
};

// These constants stay above info_cases, whose initializer copies them.
const std::vector<uint8_t> no_mac(6, 0);
const std::vector<uint8_t> example_mac = {0x02, 0x00, 0x5E, 0x01, 0x02, 0x0A};
const std::string example = "Model SW-100\nName   core-1\nLocation  rack 3\nFull SerNo. X123\nMAC "
                            "Address  02-00-5E-01-02-0A\n";

// The limits come in pairs around the last length that fits: a name of 34 is kept and one of 35 is
// dropped whole, not cut. Spaces after the keyword count too, so 5 spaces and 30 letters make 35
// and store nothing, while one space and 254 letters make a location of 255 that fits. The MAC
// address is stored byte by byte, so 02-00-5E-zz keeps its first three bytes.
const std::vector<info_case> info_cases = {
    {"five_line_example", example, "SW-100", "core-1", "rack 3", "X123", example_mac},
    {"mac0_over_mac",
     "Model A\nMAC0 Address 0a-0b-0c-0d-0e-0f\nMAC Address 01-02-03-04-05-06\n",
     "A",
     "",
     "",
     "",
     {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
    {"colons", "Model A\nMAC Address 02:00:5e:01:02:0a", "A", "", "", "", example_mac},
    {"neither_separator", "Model A\nMAC Address 02005E01020A\n", "A", "", "", "", no_mac},
    {"partial_mac_keeps_unreached_zero",
     "Model A\nMAC Address 02-00-5E-zz-02-0A\n",
     "A",
     "",
     "",
     "",
     {0x02, 0x00, 0x5E, 0, 0, 0}},
    {"name_of_34_kept", "Model A\nName" + std::string(34, 'n') + "\n", "A", std::string(34, 'n'),
     "", "", no_mac},
    {"name_of_35_empty", "Model A\nName" + std::string(35, 'n') + "\n", "A", "", "", "", no_mac},
    {"name_room_counts_the_leading_spaces",
     "Model A\nName" + std::string(5, ' ') + std::string(30, 'n'), "A", "", "", "", no_mac},
    {"location_of_255_kept", "Model A\nLocation " + std::string(254, 'l'), "A", "",
     std::string(254, 'l'), "", no_mac},
    {"model_of_40_empty", "Model " + std::string(40, 'm') + "\nName x", "", "x", "", "", no_mac},
    {"model_not_first", "Name n\nModel SW-100\n", "", "", "", "", no_mac},
    {"first_line_never_searched_for_line_keywords", "Name n\nLocation l\n", "", "", "l", "",
     no_mac},
    {"first_occurrence_counts", "Model A\nName one\nName two\n", "A", "one", "", "", no_mac},
    {"serial_is_one_word", "Model A\nFull SerNo.   X123 rev2\n", "A", "", "", "X123", no_mac},
    {"serial_of_16_empty", "Model A\nFull SerNo. " + std::string(16, 's'), "A", "", "", "", no_mac},
    {"model_word_may_follow_on_a_later_line", "Model\n  SW-9 x", "SW-9", "", "", "", no_mac},
    {"empty_name_line_stores_nothing", "Model A\nName\nLocation here", "A", "", "here", "", no_mac},
    {"text_ends_at_a_zero_byte", std::string("Model A\nName x\0\nLocation l", 26), "A", "x", "", "",
     no_mac},
};

TEST(parse_unicast_search_dev, table) {
    for (const auto& c : info_cases) {
        SCOPED_TRACE(c.name);
        search_dev dev{};
        // A text that lacks fields, or even the model, still counts as parsed; the size is passed
        // along so that the zero byte inside one case reaches the parser.
        ASSERT_EQ(parse_unicast_search_dev(&dev, c.text.data(), c.text.size()), 0);
        EXPECT_EQ(std::string(dev.model), c.model);
        EXPECT_EQ(std::string(dev.name), c.dev_name);
        EXPECT_EQ(std::string(dev.location), c.location);
        EXPECT_EQ(std::string(dev.serial), c.serial);
        EXPECT_EQ(std::vector<uint8_t>(dev.mac, dev.mac + 6), c.mac);
        // Fields this text format does not supply stay untouched.
        EXPECT_EQ(dev.ip | dev.host | dev.netmask | dev.ipflag, 0u);
    }
}

// The text is read by its byte count: a shorter text in a buffer that still
// holds a longer earlier one gives only its own fields.
TEST(parse_unicast_search_dev, reads_only_the_given_length) {
    const std::string buffer = "Model NEW\nName n\nLocation old-location\nFull SerNo. OLD\n";
    search_dev dev{};
    // The length is 16, ending right after the n, so the name ends at the count and not at a line
    // break. The location and serial behind it must not be found.
    ASSERT_EQ(parse_unicast_search_dev(&dev, buffer.data(), std::strlen("Model NEW\nName n")), 0);
    EXPECT_STREQ(dev.model, "NEW");
    EXPECT_STREQ(dev.name, "n");
    EXPECT_STREQ(dev.location, "");
    EXPECT_STREQ(dev.serial, "");
}

TEST(parse_unicast_search_dev, refuses_missing_or_empty_text_with_its_log_line) {
    struct row {
        const char* name;
        const char* text;
        size_t length;
        const char* log;
    } rows[] = {
        {"no_text", nullptr, 10, "parse_unicast_search_dev buf NULL\n"},
        {"zero_length", "Model A", 0, "parse_unicast_search_dev buf 0\n"},
        {"zero_first_byte", "\0Model A", 8, "parse_unicast_search_dev buf 0\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        search_dev dev{};
        // Capturing starts right before the call and is read right after it, so each row sees just
        // its own line.
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_unicast_search_dev(&dev, r.text, r.length), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.log);
        EXPECT_STREQ(dev.model, "");
    }
}

} // namespace
} // namespace swl
