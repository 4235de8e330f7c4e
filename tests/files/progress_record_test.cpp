// Progress lines as the firmware reporter reads them, and the FW_XML record
// it makes of them.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "ops/fw_device_registry.h"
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
    // The address may have at most 15 characters; a 16th rejects the line rather than cutting the
    // address. Blanks before and between the fields are skipped and text after the address is
    // ignored. A number too big for int still parses, held at 2147483647.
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
        // The outputs are compared only after a successful parse; what a rejected line leaves in
        // them is not pinned down here.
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
    // 12 characters of mac, 1 of status, 2 of progress and 9 of description make 24; the tags
    // around them add 81.
    EXPECT_EQ(uploading.size(), 105u);
    // The description depends on the percentage alone and changes exactly at 100: 99 is still
    // Uploading.
    EXPECT_NE(format_fw_xml("m", 99).find("<descr>Uploading</descr>"), std::string::npos);
    EXPECT_NE(format_fw_xml("m", 100).find("<descr>Saving</descr>"), std::string::npos);
}

// The zeroed record supplies the ending zeros that memcpy leaves out, so both texts must be
// shorter than their fields. The tree is changed with fw_device_lock held. A failed ASSERT_EQ
// returns from this helper only, and the calling test goes on.
void register_device(const char* address, const char* mac) {
    fw_device record{};
    std::memcpy(record.address, address, std::strlen(address));
    std::memcpy(record.mac, mac, std::strlen(mac));
    std::lock_guard<std::mutex> hold(fw_device_lock);
    ASSERT_EQ(tree_insert(fw_device_tree.load(), &record), 0);
}

// A line counts only on the upgrade exchange of the device it names.
TEST(fw_progress_record, only_on_the_upload_of_its_own_device) {
    // Must come before register_device, which loads the tree pointer and inserts into it.
    ASSERT_TRUE(fw_device_registry_create());
    register_device("10.0.0.5", "0A0B0C0D0E0F");
    register_device("10.0.0.6", "0A0B0C0D0E10");
    struct row {
        const char* name;
        const char* text;
        const char* upload;
        const char* mac; // null: no record
    };
    const row rows[] = {
        {"own_upload", "42 10.0.0.5", "10.0.0.5", "0A0B0C0D0E0F"},
        {"own_upload_other_device_also_registered", "100 10.0.0.6", "10.0.0.6", "0A0B0C0D0E10"},
        {"reply_body_of_an_ordinary_exchange", "42 10.0.0.5", nullptr, nullptr},
        {"line_naming_another_registered_device", "42 10.0.0.6", "10.0.0.5", nullptr},
        {"own_upload_unregistered", "42 10.0.0.9", "10.0.0.9", nullptr},
        {"device_named_by_another_text", "42 10.0.0.5", "010.0.0.5", nullptr},
        {"not_a_line", "NROV", "10.0.0.5", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string record;
        EXPECT_EQ(fw_progress_record(r.text, r.upload, record), r.mac != nullptr);
        if (r.mac != nullptr) {
            // Looks only for the mac, which shows that the right device was found in the tree; the
            // record's full layout is checked in record_bytes_and_phase.
            EXPECT_NE(record.find(std::string("<mac>") + r.mac + "</mac>"), std::string::npos)
                << record;
        }
    }
}

} // namespace
} // namespace swl
