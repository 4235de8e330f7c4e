// Progress lines as the firmware reporter reads them, and the FW_XML record
// it makes of them.
#include <gtest/gtest.h>

#include <string>

#include "ops/fw_progress_sink.h"

namespace swl {
namespace {

TEST(progress_line, parsed_as_percent_and_address) {
    struct row {
        const char* name;
        const char* text;
        bool parsed;
        int percent;
        const char* address;
    };
    const row rows[] = {
        {"plain", "37 10.0.0.5", true, 37, "10.0.0.5"},
        {"hundred", "100 10.231.1.1", true, 100, "10.231.1.1"},
        {"extra_blanks", "  5 \t 10.0.0.5 tail", true, 5, "10.0.0.5"},
        {"address_of_15", "1 255.255.255.255", true, 1, "255.255.255.255"},
        {"address_of_16", "1 255.255.255.2550", false, 0, ""},
        {"no_address", "42", false, 0, ""},
        {"no_number", "x 10.0.0.5", false, 0, ""},
        {"reply_body", "NROV\x20\x00", false, 0, ""},
        {"empty", "", false, 0, ""},
        {"huge_number_clamped", "99999999999999999999 1.2.3.4", true, 2147483647, "1.2.3.4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int percent = 0;
        std::string address;
        EXPECT_EQ(parse_progress_line(r.text, percent, address), r.parsed);
        if (r.parsed) {
            EXPECT_EQ(percent, r.percent);
            EXPECT_EQ(address, r.address);
        }
    }
}

TEST(fw_xml, record_bytes_and_phase) {
    const std::string uploading = format_fw_xml("0A0B0C0D0E0F", 42);
    EXPECT_EQ(uploading, "<FW_XML><mac>0A0B0C0D0E0F</mac><status>0</status><progress>42</progress>"
                         "<descr>Uploading</descr></FW_XML>");
    EXPECT_EQ(uploading.size(), 105u);
    EXPECT_NE(format_fw_xml("m", 99).find("<descr>Uploading</descr>"), std::string::npos);
    EXPECT_NE(format_fw_xml("m", 100).find("<descr>Saving</descr>"), std::string::npos);
}

} // namespace
} // namespace swl
