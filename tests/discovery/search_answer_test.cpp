/*
 * Checks how a device's binary answer becomes a search_dev record, in two stages. The helpers
 * build datagrams of nested tag-length-payload elements, a root holding one discovery container
 * with the fields in it, and can damage them in chosen ways. decode_search_answer has to accept a
 * whole message or drop it and leave a zeroed record, which the table checks row by row.
 * finish_search_answer then adds what the datagram does not carry: the source address, the
 * resolved MAC address and, for some models, the local address.
 */
#include "discovery/search_answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "wire_bytes.h"

namespace swl {
namespace {

using wire_bytes::bytes;
using wire_bytes::element;
using wire_bytes::put_le32;
using wire_bytes::text;

struct field {
    uint32_t tag;
    bytes payload;
};

// A datagram as a device sends it: root, discovery container, fields; the
// root's length field may be skewed and extra root children appended.
bytes answer(const std::vector<field>& fields, int length_skew = 0,
             uint32_t container_tag = tag_discovery, bool second_child = false) {
    bytes inner;
    for (const auto& f : fields) {
        const bytes e = element(f.tag, f.payload);
        inner.insert(inner.end(), e.begin(), e.end());
    }
    // Built from the inside out, because an element's length has to be known before its header is
    // written.
    bytes payload = element(container_tag, inner);
    if (second_child) {
        const bytes extra = element(tag_discovery, element(tag_model, text("X")));
        payload.insert(payload.end(), extra.begin(), extra.end());
    }
    bytes msg;
    // The root header is written by hand so that its length can disagree with the bytes that
    // follow. The length counts the payload without the 8-byte header.
    put_le32(msg, tag_root);
    // Widened to a signed 64-bit sum first, so that a negative skew subtracts as expected.
    put_le32(msg, uint32_t(int64_t(payload.size()) + length_skew));
    msg.insert(msg.end(), payload.begin(), payload.end());
    return msg;
}

const bytes ip4 = {192, 168, 1, 7};
// One of each field in its proper size. The port comes last on purpose: its two bytes are followed
// by padding, which the truncation case relies on. The port is little-endian, so FB 20 reads as
// 0x20FB, or 8443.
const std::vector<field> good_fields = {
    {tag_session_id, bytes(16, 0xAB)},
    {tag_ip, ip4},
    {tag_netmask, {255, 255, 255, 0}},
    {tag_gateway, {192, 168, 1, 1}},
    {tag_dns, {8, 8, 8, 8}},
    {tag_dns2, {8, 8, 4, 4}},
    {tag_disc_word, {1, 2, 3, 4}},
    {tag_serial, text("SN0001")},
    {tag_mac, {0x02, 0x00, 0x5e, 0x01, 0x02, 0x0a}},
    {tag_model, text("SW-100")},
    {tag_aux_text, text("aux")},
    {tag_name, text("core-1")},
    {tag_location, text("rack 3")},
    {tag_host, {10, 0, 0, 9}},
    {tag_ipflag, {2}},
    {tag_config_port, {0xFB, 0x20}},
};

// Takes the list by value and appends to the copy, so good_fields stays unchanged. The extra field
// is decoded after the good ones, which makes a drop prove that fields already stored are
// discarded too.
std::vector<field> with(std::vector<field> fields, const std::vector<field>& more) {
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

// Copies the bytes in wire order, as the record holds addresses, so the comparison is the same on
// any host.
uint32_t as_addr(const bytes& b) {
    uint32_t v;
    std::memcpy(&v, b.data(), 4);
    return v;
}

TEST(decode_search_answer, good_answer_fills_every_field) {
    const bytes msg = answer(good_fields);
    search_dev dev;
    std::memset(&dev, 0x5A, sizeof dev); // whatever the caller held is not kept
    ASSERT_EQ(decode_search_answer(msg.data(), msg.size(), &dev), 0);
    EXPECT_EQ(dev.ip, as_addr(ip4));
    EXPECT_EQ(dev.netmask, as_addr({255, 255, 255, 0}));
    EXPECT_EQ(dev.gateway, as_addr({192, 168, 1, 1}));
    EXPECT_EQ(dev.dns1, as_addr({8, 8, 8, 8}));
    EXPECT_EQ(dev.dns2, as_addr({8, 8, 4, 4}));
    EXPECT_STREQ(dev.serial, "SN0001");
    EXPECT_EQ(0, std::memcmp(dev.mac, "\x02\x00\x5e\x01\x02\x0a", 6));
    EXPECT_STREQ(dev.model, "SW-100");
    EXPECT_STREQ(dev.aux_text, "aux");
    EXPECT_STREQ(dev.name, "core-1");
    EXPECT_STREQ(dev.location, "rack 3");
    EXPECT_EQ(dev.host, as_addr({10, 0, 0, 9}));
    EXPECT_EQ(dev.ipflag, 2u);
    EXPECT_EQ(dev.configPort, 0x20FB);
    // The decoder leaves this flag and the resolved MAC address at zero; finish_search_answer sets
    // them.
    EXPECT_EQ(dev.svrflag, 0);
    EXPECT_EQ(0, std::memcmp(dev.resolved_mac, "\0\0\0\0\0\0", 6));
}

struct answer_case {
    const char* name;
    bytes msg;
    int rc;
    // Does nothing by default, so rows that expect a drop can omit it; the table test calls it for
    // every row.
    std::function<void(const search_dev&)> check = [](const search_dev&) {};
};

// Sizes are tested at the edge: a model of 40 is accepted and one of 41 drops the whole answer
// rather than being cut. A repeated field writes over the earlier one without clearing it, so XY
// after ABCDEF gives XYCDEF, and a zero byte inside a later text ends what is copied. Unknown tags
// are skipped, but a known field with a wrong size is not.
const std::vector<answer_case> answer_cases = {
    // The message itself stays whole: only the datagram around it differs.
    {"length_field_one_more_than_received",
     [] {
         bytes m = answer(good_fields); // ends in a padded 2-byte field
         // Removes a padding byte, so every field is still complete and the length mismatch is the
         // sole reason to drop the message.
         m.pop_back();
         return m;
     }(),
     -1},
    {"length_field_one_less_than_received",
     [] {
         bytes m = answer(good_fields);
         // The extra byte lies behind the complete message, so the root's length is now one short
         // of what was received.
         m.push_back(0);
         return m;
     }(),
     -1},
    {"length_field_skewed_up", answer(good_fields, +4), -1},
    {"length_field_skewed_down", answer(good_fields, -4), -1},
    {"fewer_than_8_bytes", bytes{0x4E, 0x52, 0x4F, 0x56, 0, 0, 0}, -1},
    {"nothing", bytes{}, -1},
    {"header_only_root", bytes{0x4E, 0x52, 0x4F, 0x56, 0, 0, 0, 0}, -1},
    {"model_40_accepted", answer({{tag_model, text(std::string(40, 'm'))}}), 0,
     [](const search_dev& d) { EXPECT_EQ(std::string(d.model), std::string(40, 'm')); }},
    {"model_41_drops", answer(with(good_fields, {{tag_model, text(std::string(41, 'm'))}})), -1},
    {"serial_17_drops", answer(with(good_fields, {{tag_serial, text(std::string(17, 's'))}})), -1},
    {"address_of_5_drops", answer(with(good_fields, {{tag_netmask, {255, 255, 255, 0, 0}}})), -1},
    {"aux_text_33_drops", answer(with(good_fields, {{tag_aux_text, text(std::string(33, 'a'))}})), -1},
    {"aux_text_alternative_tag", answer({{tag_aux_text_alt, text("alt")}}), 0,
     [](const search_dev& d) { EXPECT_STREQ(d.aux_text, "alt"); }},
    {"name_80_accepted", answer({{tag_name, text(std::string(80, 'n'))}}), 0,
     [](const search_dev& d) { EXPECT_EQ(std::string(d.name), std::string(80, 'n')); }},
    {"name_81_drops", answer(with(good_fields, {{tag_name, text(std::string(81, 'n'))}})), -1},
    {"location_257_drops", answer({{tag_location, text(std::string(257, 'l'))}}), -1},
    {"mac_of_5_drops", answer({{tag_mac, {1, 2, 3, 4, 5}}}), -1},
    {"ipflag_of_2_drops", answer({{tag_ipflag, {1, 0}}}), -1},
    {"session_of_15_drops", answer({{tag_session_id, bytes(15, 0)}}), -1},
    {"dns_instance_2_length_4_ignored", answer({{0x01002013, {9, 9, 9, 9}}}), 0,
     [](const search_dev& d) { EXPECT_EQ(d.dns1 | d.dns2, 0u); }},
    {"dns_instance_2_length_3_drops", answer(with(good_fields, {{0x01002013, {9, 9, 9}}})), -1},
    {"instance_bits_ignored_on_other_fields", answer({{0x0100A034, text("VGX-7")}}), 0,
     [](const search_dev& d) { EXPECT_STREQ(d.model, "VGX-7"); }},
    {"later_payload_over_earlier", answer({{tag_model, text("ABCDEF")}, {tag_model, text("XY")}}), 0,
     [](const search_dev& d) { EXPECT_STREQ(d.model, "XYCDEF"); }},
    {"text_ends_at_first_zero", answer({{tag_name, text("ABCDEF")}, {tag_name, text(std::string("XY\0Z", 4))}}), 0,
     [](const search_dev& d) { EXPECT_STREQ(d.name, "XYCDEF"); }},
    {"full_text_under_full_text_stays_terminated",
     answer({{tag_serial, text(std::string(16, 'a'))}, {tag_serial, text(std::string(16, 'b'))}}), 0,
     [](const search_dev& d) { EXPECT_EQ(std::string(d.serial), std::string(16, 'b')); }},
    {"unknown_tag_skipped", answer({{0x01000099, text("odd-7")}, {tag_model, text("M")}}), 0,
     [](const search_dev& d) { EXPECT_STREQ(d.model, "M"); }},
    {"root_with_two_children_drops", answer(good_fields, 0, tag_discovery, true), -1},
    {"other_container_drops", answer(good_fields, 0, tag_handshake), -1},
    {"empty_discovery_container_drops", answer({}), -1},
    {"field_past_container_drops",
     [] {
         bytes m = answer({{tag_model, text("ABCD")}});
         // Offset 20 is the low byte of the model's length: 8 bytes of root header, 8 of container
         // header and 4 of tag come before it. It held 4; the container has just 12 bytes of
         // payload.
         m[20] = 40; // the model's length now reaches past everything
         return m;
     }(),
     -1},
};

TEST(decode_search_answer, table) {
    for (const auto& c : answer_cases) {
        SCOPED_TRACE(c.name);
        search_dev dev;
        // Filled with a nonzero pattern, so a record that merely was not written cannot pass for a
        // cleared one.
        std::memset(&dev, 0x5A, sizeof dev);
        ASSERT_EQ(decode_search_answer(c.msg.data(), c.msg.size(), &dev), c.rc);
        if (c.rc != 0) {
            // Compares the whole record, including fields that no row checks by name.
            const search_dev zero{};
            EXPECT_EQ(0, std::memcmp(&dev, &zero, sizeof dev))
                << "a dropped answer leaves a record";
        }
        c.check(dev);
    }
}

// The decoder reads only what it is given: the same bytes with stale data
// behind them, as a reused receive buffer would hold, decode the same.
TEST(decode_search_answer, reads_nothing_past_the_datagram) {
    bytes msg = answer({{tag_model, text("AB")}});
    // The true size is taken before the buffer grows and is what the decoder gets; a Z in the
    // model would mean it read further.
    const size_t size = msg.size();
    msg.resize(size + 64, 'Z');
    search_dev dev{};
    ASSERT_EQ(decode_search_answer(msg.data(), size, &dev), 0);
    EXPECT_STREQ(dev.model, "AB");
}

TEST(finish_search_answer, source_replaces_ip_and_vgx_models_report_the_local_address) {
    struct row {
        const char* name;
        const char* model;
        uint32_t expected_host;
    } rows[] = {
        {"vgx_model_takes_local", "VGX-200", 0x0101A8C0},
        {"other_model_keeps_decoded", "SW-100", 0x09000A0A},
        {"prefix_must_be_whole", "VGX", 0x09000A0A},
    };
    const uint8_t resolved[6] = {1, 2, 3, 4, 5, 6};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        search_dev dev{};
        // Starts as a value that matches neither argument, so the check below proves it was
        // replaced.
        dev.ip = 0x11111111;
        dev.host = 0x09000A0A;
        std::strcpy(dev.model, r.model);
        finish_search_answer(&dev, 0x0701A8C0, 0x0101A8C0, resolved);
        EXPECT_EQ(dev.ip, 0x0701A8C0u);
        EXPECT_EQ(dev.svrflag, 1);
        EXPECT_EQ(dev.host, r.expected_host);
        EXPECT_EQ(0, std::memcmp(dev.resolved_mac, resolved, 6));
    }
}

} // namespace
} // namespace swl
