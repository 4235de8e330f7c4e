#include "discovery/format_search_dev.h"

#include <cstdio>
#include <cstring>

namespace swl {
namespace {

constexpr char vorn_dev_format[] =
    "<VORN_DEV><ip><![CDATA[%s]]></ip><model><![CDATA[%s]]></model><mac><![CDATA[%s]]></mac>"
    "<host><![CDATA[%s]]></host><serial><![CDATA[%s]]></serial><status><![CDATA[%u]]></status>"
    "<netmask><![CDATA[%s]]></netmask><gateway><![CDATA[%s]]></gateway><dns1><![CDATA[%s]]></dns1>"
    "<dns2><![CDATA[%s]]></dns2><svrflag><![CDATA[%u]]></svrflag><ipflag><![CDATA[%u]]></ipflag>"
    "<name><![CDATA[%s]]></name><location><![CDATA[%s]]></location><Version>2</Version>"
    "<configPort>%d</configPort></VORN_DEV>";

// A text's "]]>" is split as "]]" + "]]><![CDATA[" + ">", so each of at
// most len / 3 sequences adds the 12 characters of the close-and-reopen.
constexpr char cdata_reopen[] = "]]><![CDATA[";
constexpr size_t cdata_reopen_len = sizeof cdata_reopen - 1;
constexpr size_t split_room(size_t len) {
    return len + len / 3 * cdata_reopen_len;
}

constexpr size_t ipv4_text_max = 15; // 255.255.255.255
constexpr size_t mac_text_len = 12;

constexpr size_t longest_record() {
    size_t placeholders = 0;
    for (size_t i = 0; i + 1 < sizeof vorn_dev_format; ++i)
        if (vorn_dev_format[i] == '%')
            ++placeholders;
    const size_t literal = sizeof vorn_dev_format - 1 - 2 * placeholders;
    return literal + 6 * ipv4_text_max + mac_text_len + split_room(sizeof(search_dev::model) - 1) +
           split_room(sizeof(search_dev::serial) - 1) + split_room(sizeof(search_dev::name) - 1) +
           split_room(sizeof(search_dev::location) - 1) + 1 /* status 0 */ + 3 /* svrflag */ +
           10 /* ipflag */ + 5 /* configPort */;
}
static_assert(search_dev_text_size == longest_record() + 1);

// Dotted decimal of an address held in network order (first octet first).
void ipv4_text(uint32_t addr, char (&out)[ipv4_text_max + 1]) {
    uint8_t o[4];
    std::memcpy(o, &addr, 4);
    // NOLINTNEXTLINE(cert-err33-c): four octets always fit the buffer
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
}

// Copies a text field into CDATA-safe form. The field is read only up to its
// own room, so a record whose text lacks its zero still gives a bounded text.
template <size_t Room> struct cdata_text {
    char text[split_room(Room - 1) + 1];

    explicit cdata_text(const char (&field)[Room]) {
        const size_t len = strnlen(field, Room - 1);
        size_t out = 0;
        for (size_t i = 0; i < len; ++i) {
            if (field[i] == '>' && i >= 2 && field[i - 1] == ']' && field[i - 2] == ']') {
                std::memcpy(text + out, cdata_reopen, cdata_reopen_len);
                out += cdata_reopen_len;
            }
            text[out++] = field[i];
        }
        text[out] = '\0';
    }
};

} // namespace

int format_search_dev(const search_dev& dev, char* buffer, size_t capacity, size_t* length) {
    if (!buffer || !length || *length >= capacity)
        return -1;

    char ip[16], host[16], netmask[16], gateway[16], dns1[16], dns2[16];
    ipv4_text(dev.ip, ip);
    ipv4_text(dev.host, host);
    ipv4_text(dev.netmask, netmask);
    ipv4_text(dev.gateway, gateway);
    ipv4_text(dev.dns1, dns1);
    ipv4_text(dev.dns2, dns2);
    char mac[mac_text_len + 1];
    // NOLINTNEXTLINE(cert-err33-c): six bytes always fit the buffer
    std::snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", dev.mac[0], dev.mac[1], dev.mac[2],
                  dev.mac[3], dev.mac[4], dev.mac[5]);
    const cdata_text model(dev.model);
    const cdata_text serial(dev.serial);
    const cdata_text name(dev.name);
    const cdata_text location(dev.location);

    char* at = buffer + *length;
    const size_t room = capacity - *length;
    const int n =
        std::snprintf(at, room, vorn_dev_format, ip, model.text, mac, host, serial.text, 0u,
                      netmask, gateway, dns1, dns2, unsigned(dev.svrflag), unsigned(dev.ipflag),
                      name.text, location.text, int(dev.configPort));
    if (n < 0 || size_t(n) >= room) {
        *at = '\0';
        return -1;
    }
    *length += size_t(n);
    return 0;
}

} // namespace swl
