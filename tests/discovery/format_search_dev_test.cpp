/*
 * Checks the XML text that format_search_dev writes for one device record, both literally and as a
 * real parser reads it. Table cases fill a zeroed record, format it into a buffer of the
 * advertised size, parse the result with libxml2 and compare the child elements in order. Much of
 * the input contains the sequence that closes a CDATA section, since that is what could break the
 * markup. The last tests cover the length argument, which is both the position to append at and
 * the new end, and the refusal when the room runs out.
 */
#include "discovery/format_search_dev.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace swl {
namespace {

using elements = std::vector<std::pair<std::string, std::string>>;

// Puts the four octets in memory in reading order, which is network order on any host; a shifted
// integer would depend on the byte order.
uint32_t addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t o[4] = {a, b, c, d};
    uint32_t v;
    std::memcpy(&v, o, 4);
    return v;
}

// The array size is deduced, so a text that leaves no room for its terminator fails the test
// instead of running into the next field. The assertion returns from this helper, not from the
// calling test.
template <size_t N> void set_text(char (&field)[N], const std::string& s) {
    ASSERT_LT(s.size(), N);
    std::memcpy(field, s.c_str(), s.size() + 1);
}

std::string format(const search_dev& dev) {
    char buf[search_dev_text_size];
    // The formatter appends at this length, so it must start at 0 for a fresh buffer.
    size_t len = 0;
    EXPECT_EQ(format_search_dev(dev, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, std::strlen(buf));
    return std::string(buf, len);
}

// A real XML parser's view: the root's children with their text contents,
// CDATA sections joined as any consumer would see them.
elements parse_xml(const std::string& text) {
    elements out;
    // The parser is kept off the network. Text that is not well formed gives a null document and
    // so an empty list, which fails the comparison in the caller.
    xmlDocPtr doc =
        xmlReadMemory(text.data(), int(text.size()), "dev.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        return out;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root && std::strcmp(reinterpret_cast<const char*>(root->name), "VORN_DEV") == 0) {
        for (xmlNodePtr n = root->children; n; n = n->next) {
            // Stray text or comments between the elements are recorded rather than skipped, so
            // they make the comparison fail.
            if (n->type != XML_ELEMENT_NODE) {
                out.emplace_back("#non-element", "");
                continue;
            }
            // The content is a fresh copy that the caller must free with xmlFree; the document's
            // own free does not cover it.
            xmlChar* content = xmlNodeGetContent(n);
            out.emplace_back(reinterpret_cast<const char*>(n->name),
                             content ? reinterpret_cast<const char*>(content) : "");
            xmlFree(content);
        }
    }
    xmlFreeDoc(doc);
    return out;
}

// Fixes the order of the sixteen elements, which the vector comparison checks along with the
// values. Status and Version are constants here because no case changes them.
elements expected_for(const std::string& ip, const std::string& model, const std::string& mac,
                      const std::string& host, const std::string& serial,
                      const std::string& netmask, const std::string& gateway,
                      const std::string& dns1, const std::string& dns2, const std::string& svrflag,
                      const std::string& ipflag, const std::string& name,
                      const std::string& location, const std::string& port) {
    return {{"ip", ip},         {"model", model},       {"mac", mac},         {"host", host},
            {"serial", serial}, {"status", "0"},        {"netmask", netmask}, {"gateway", gateway},
            {"dns1", dns1},     {"dns2", dns2},         {"svrflag", svrflag}, {"ipflag", ipflag},
            {"name", name},     {"location", location}, {"Version", "2"},     {"configPort", port}};
}

// Unset fields are still written, as empty sections or zero addresses, and Version and configPort
// stand outside CDATA. The parser-based cases cannot see that last difference, so the literal text
// is compared here.
TEST(format_search_dev, only_ip_set_gives_the_exact_text) {
    search_dev dev{};
    dev.ip = addr(192, 168, 1, 20);
    dev.svrflag = 1;
    EXPECT_EQ(format(dev),
              "<VORN_DEV><ip><![CDATA[192.168.1.20]]></ip><model><![CDATA[]]></model>"
              "<mac><![CDATA[000000000000]]></mac><host><![CDATA[0.0.0.0]]></host>"
              "<serial><![CDATA[]]></serial><status><![CDATA[0]]></status>"
              "<netmask><![CDATA[0.0.0.0]]></netmask><gateway><![CDATA[0.0.0.0]]></gateway>"
              "<dns1><![CDATA[0.0.0.0]]></dns1><dns2><![CDATA[0.0.0.0]]></dns2>"
              "<svrflag><![CDATA[1]]></svrflag><ipflag><![CDATA[0]]></ipflag>"
              "<name><![CDATA[]]></name><location><![CDATA[]]></location><Version>2</Version>"
              "<configPort>0</configPort></VORN_DEV>");
}

struct format_case {
    const char* name;
    // Runs on a zeroed record, so a case sets just the fields it is about.
    std::function<void(search_dev&)> fill;
    elements expected;
};

// Has to stay above format_cases: globals in one file are initialized in order, and the expected
// values there are built from it.
const std::string close3 = "]]>";
std::string repeat(const std::string& s, size_t n) {
    std::string r;
    while (n--)
        r += s;
    return r;
}

const std::vector<format_case> format_cases = {
    {"address_and_mac_as_text",
     [](search_dev& d) {
         d.ip = addr(10, 0, 0, 5);
         const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x01, 0x02, 0x0a};
         std::memcpy(d.mac, mac, 6);
         // A marker byte in a field that must not reach the output; the table test searches the
         // text for it, and for the aux text set next.
         std::memset(d.resolved_mac, 0xEE, 6);
         set_text(d.aux_text, "aux-never-shown");
         d.host = addr(10, 0, 0, 1);
         d.netmask = addr(255, 255, 255, 0);
         d.gateway = addr(10, 0, 0, 254);
         d.dns1 = addr(8, 8, 8, 8);
         d.dns2 = addr(1, 1, 1, 1);
         d.svrflag = 1;
         d.ipflag = 2;
         d.configPort = 8443;
         set_text(d.model, "SW-100");
         set_text(d.serial, "X123");
     },
     expected_for("10.0.0.5", "SW-100", "02005E01020A", "10.0.0.1", "X123", "255.255.255.0",
                  "10.0.0.254", "8.8.8.8", "1.1.1.1", "1", "2", "", "", "8443")},
    {"location_of_256_characters_whole",
     [](search_dev& d) { set_text(d.location, std::string(256, 'L')); },
     expected_for("0.0.0.0", "", "000000000000", "0.0.0.0", "", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                  "0.0.0.0", "0", "0", "", std::string(256, 'L'), "0")},
    {"name_with_cdata_close_reads_back_the_same",
     [](search_dev& d) { set_text(d.name, "a]]>b]]]>c</name><x>"); },
     expected_for("0.0.0.0", "", "000000000000", "0.0.0.0", "", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                  "0.0.0.0", "0", "0", "a]]>b]]]>c</name><x>", "", "0")},
    {"every_text_full_of_close_sequences",
     [](search_dev& d) {
         // The counts fill the room of each text exactly: 13 * 3 + 1 = 40 for the model, 5 * 3 + 1
         // = 16 for the serial, 26 * 3 + 2 = 80 for the name and 85 * 3 + 1 = 256 for the
         // location. The trailing brackets also put a partial close sequence right before the
         // section's real end.
         set_text(d.model, repeat(close3, 13) + "]");
         set_text(d.serial, repeat(close3, 5) + "]");
         set_text(d.name, repeat(close3, 26) + "]]");
         set_text(d.location, repeat(close3, 85) + "]");
     },
     expected_for("0.0.0.0", repeat(close3, 13) + "]", "000000000000", "0.0.0.0",
                  repeat(close3, 5) + "]", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0", "0",
                  repeat(close3, 26) + "]]", repeat(close3, 85) + "]", "0")},
    {"unterminated_texts_read_only_their_room",
     [](search_dev& d) {
         // Overwrites the terminator as well. The model array holds more than 40 bytes, as
         // set_text accepts 40 characters in it, yet 40 are expected back: reading stops at the
         // text's room, not at the next zero byte.
         std::memset(d.model, 'M', sizeof d.model);
         std::memset(d.serial, 'S', sizeof d.serial);
         std::memset(d.name, 'N', sizeof d.name);
         std::memset(d.location, 'L', sizeof d.location);
     },
     expected_for("0.0.0.0", std::string(40, 'M'), "000000000000", "0.0.0.0", std::string(16, 'S'),
                  "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0", "0", std::string(80, 'N'),
                  std::string(256, 'L'), "0")},
};

TEST(format_search_dev, reads_back_through_an_xml_parser) {
    for (const auto& c : format_cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so nothing set by one leaks into the next.
        search_dev dev{};
        c.fill(dev);
        const std::string text = format(dev);
        EXPECT_EQ(parse_xml(text), c.expected);
        EXPECT_EQ(text.find("aux"), std::string::npos);
        EXPECT_EQ(text.find("\xEE"), std::string::npos);
    }
}

TEST(format_search_dev, splits_each_close_sequence_into_two_sections) {
    search_dev dev{};
    set_text(dev.name, "a]]>b");
    // The first section ends after the two brackets and the second begins with the angle bracket,
    // so neither contains the full close sequence and a parser joins them back into a]]>b.
    EXPECT_NE(format(dev).find("<name><![CDATA[a]]]]><![CDATA[>b]]></name>"), std::string::npos);
}

// The fullest record the fields can hold fills the buffer exactly, so the
// bound is both sufficient and tight; one byte less refuses it whole.
TEST(format_search_dev, longest_record_fills_the_buffer_and_is_never_cut) {
    search_dev dev{};
    std::memset(&dev, 0xFF, sizeof dev);
    // Close sequences are the costliest text: three characters become fifteen, so these 40
    // characters take 13 * 15 + 1 = 196 in the output.
    set_text(dev.model, repeat(close3, 13) + "]");
    set_text(dev.serial, repeat(close3, 5) + "]");
    set_text(dev.name, repeat(close3, 26) + "]]");
    set_text(dev.location, repeat(close3, 85) + "]");

    char buf[search_dev_text_size];
    size_t len = 0;
    ASSERT_EQ(format_search_dev(dev, buf, sizeof buf, &len), 0);
    // The one byte left over is the terminator, which the length does not count.
    EXPECT_EQ(len, search_dev_text_size - 1);
    EXPECT_EQ(parse_xml(std::string(buf, len)).size(), 16u);

    // Back to 0, or the second call would append behind the first record and be refused for a
    // different reason.
    len = 0;
    EXPECT_EQ(format_search_dev(dev, buf, sizeof buf - 1, &len), -1);
    EXPECT_EQ(len, 0u);
    // The buffer still held the first record, so the zero shows that the refused call ended the
    // text at the old length.
    EXPECT_EQ(buf[0], '\0');
}

TEST(format_search_dev, appends_at_the_given_length) {
    search_dev a{}, b{};
    a.ip = addr(10, 0, 0, 1);
    b.ip = addr(10, 0, 0, 2);
    const std::string first = format(a), second = format(b);

    // Room for exactly two records and one terminator: the second record's first byte must replace
    // the first one's terminator, and a third record cannot fit.
    std::vector<char> buf(first.size() + second.size() + 1);
    size_t len = 0;
    ASSERT_EQ(format_search_dev(a, buf.data(), buf.size(), &len), 0);
    ASSERT_EQ(format_search_dev(b, buf.data(), buf.size(), &len), 0);
    EXPECT_EQ(std::string(buf.data(), len), first + second);
    EXPECT_EQ(format_search_dev(b, buf.data(), buf.size(), &len), -1);
    // A refused append leaves the length where it was, so the records already written remain
    // usable.
    EXPECT_EQ(len, first.size() + second.size());
}

} // namespace
} // namespace swl
