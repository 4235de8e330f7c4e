#include "discovery/parse_unicast_search_dev.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/log.h"

namespace swl {
namespace {

// The scans below behave as the bounded scanf conversions the text format was
// defined with ("%s", "%[^\n]", "%hhx"), but read only the bytes given.

// Rooms of the scans, terminator included; the name keeps fewer characters
// than its field could hold.
constexpr size_t model_room = 40;
constexpr size_t name_room = 35;
constexpr size_t location_room = 256;
constexpr size_t serial_room = 16;
constexpr size_t mac_text_room = 32;
static_assert(model_room <= sizeof(search_dev::model) && name_room <= sizeof(search_dev::name) &&
              location_room <= sizeof(search_dev::location) &&
              serial_room <= sizeof(search_dev::serial));

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t skip_space(std::string_view s, size_t i) {
    while (i < s.size() && is_space(s[i]))
        ++i;
    return i;
}

// A value longer than its room is not stored and leaves the field empty.
void store(char* field, size_t room, std::string_view value) {
    if (value.size() >= room) {
        field[0] = '\0';
        return;
    }
    std::memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
}

// "%s": the next word after any white space; no word stores nothing.
void scan_word(std::string_view rest, char* field, size_t room) {
    const size_t begin = skip_space(rest, 0);
    size_t end = begin;
    while (end < rest.size() && !is_space(rest[end]))
        ++end;
    if (end > begin)
        store(field, room, rest.substr(begin, end - begin));
}

// "%[^\n]" and then leading white space moved off: the rest of the line,
// which must hold at least one byte. The room counts the line as read.
void scan_line(std::string_view rest, char* field, size_t room) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    if (end == 0)
        return;
    if (end >= room) {
        field[0] = '\0';
        return;
    }
    const std::string_view line = rest.substr(0, end);
    store(field, room, line.substr(skip_space(line, 0)));
}

// The text after the first occurrence of `keyword` (which begins with the
// line feed that puts it at the start of a line), or none.
bool after_keyword(std::string_view text, std::string_view keyword, std::string_view* rest) {
    const size_t at = text.find(keyword);
    if (at == std::string_view::npos)
        return false;
    *rest = text.substr(at + keyword.size());
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%hhx": white space, an optional sign, an optional 0x, hex digits (none
// needed after 0x); the value is taken as an unsigned long (saturating) and
// cut to its low byte. Advances *i past what it read; false on no number.
bool scan_hex_byte(std::string_view s, size_t* i, uint8_t* out) {
    size_t at = skip_space(s, *i);
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-'))
        negative = s[at++] == '-';
    bool digits = false;
    if (at + 1 < s.size() && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X')) {
        at += 2;
        digits = true;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (int d; at < s.size() && (d = hex_digit(s[at])) >= 0; ++at) {
        digits = true;
        if (value > (UINT64_MAX >> 4))
            overflow = true;
        value = value << 4 | uint64_t(d);
    }
    if (!digits)
        return false;
    if (overflow)
        value = UINT64_MAX;
    else if (negative)
        value = 0 - value;
    *out = uint8_t(value);
    *i = at;
    return true;
}

// Six bytes separated by `sep`; bytes the scan does not reach are left alone.
void scan_mac(std::string_view s, char sep, uint8_t (&mac)[6]) {
    size_t at = 0;
    for (int k = 0; k < 6; ++k) {
        if (k > 0) {
            if (at >= s.size() || s[at] != sep)
                return;
            ++at;
        }
        if (!scan_hex_byte(s, &at, &mac[k]))
            return;
    }
}

} // namespace

int parse_unicast_search_dev(search_dev* dev, const char* text, size_t length) {
    if (!text) {
        host_log("parse_unicast_search_dev buf NULL\n");
        host_log_flush();
        return -1;
    }
    const std::string_view all(text, strnlen(text, length));
    if (all.empty()) {
        host_log("parse_unicast_search_dev buf 0\n");
        host_log_flush();
        return -1;
    }
    if (!dev)
        return -1;

    // The model only where the text begins with it.
    if (all.starts_with("Model"))
        scan_word(all.substr(5), dev->model, model_room);

    // The other keywords at the start of a line, first occurrence.
    std::string_view rest;
    if (after_keyword(all, "\nName", &rest))
        scan_line(rest, dev->name, name_room);
    if (after_keyword(all, "\nLocation", &rest))
        scan_line(rest, dev->location, location_room);
    if (after_keyword(all, "\nFull SerNo.", &rest))
        scan_word(rest, dev->serial, serial_room);

    // The hardware address text; a MAC0 line counts over a MAC line.
    char mac_text[mac_text_room] = {};
    if (after_keyword(all, "\nMAC Address", &rest))
        scan_line(rest, mac_text, sizeof mac_text);
    if (after_keyword(all, "\nMAC0 Address", &rest))
        scan_line(rest, mac_text, sizeof mac_text);

    // "-" separated, else ":" separated, else no hardware address.
    const std::string_view mac(mac_text);
    if (mac.find('-') != std::string_view::npos)
        scan_mac(mac, '-', dev->mac);
    else if (mac.find(':') != std::string_view::npos)
        scan_mac(mac, ':', dev->mac);
    return 0;
}

} // namespace swl
