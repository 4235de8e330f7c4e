#include <cstdint>

#include "codec/builders.h"

namespace swl {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One part in C notation: 0x/0X hex, a leading 0 octal, else decimal. Stops
// at the first character that is not a digit of its base; false when the
// value exceeds 32 bits.
bool read_part(const char*& p, uint64_t& value) {
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    value = 0;
    for (;; ++p) {
        const int digit = hex_value(*p);
        if (digit < 0 || unsigned(digit) >= base)
            break;
        value = value * base + unsigned(digit);
        if (value > 0xFFFFFFFFu)
            value = uint64_t(1) << 33; // saturate: too large whatever follows
    }
    return value <= 0xFFFFFFFFu;
}

} // namespace

// Up to three parts of one octet each, then a last part that fills the
// remaining octets (a.b.c: c is 16 bits, a.b: b is 24 bits, a: 32 bits).
// After the last part only the end of the text or a blank may follow.
bool parse_ipv4_classic(const char* text, uint32_t* value) {
    if (!text || !value)
        return false;
    static constexpr uint64_t last_part_max[4] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    uint32_t octets[3] = {};
    int parts_before = 0;
    uint64_t last = 0;
    const char* p = text;
    for (;;) {
        if (!is_digit(*p) || !read_part(p, last))
            return false;
        if (*p != '.')
            break;
        if (parts_before == 3 || last > 0xFF)
            return false;
        octets[parts_before++] = uint32_t(last);
        ++p;
    }
    if (*p != '\0' && !is_space(*p))
        return false;
    if (last > last_part_max[parts_before])
        return false;
    uint32_t result = uint32_t(last);
    for (int i = 0; i < parts_before; ++i)
        result |= octets[i] << (24 - 8 * i);
    *value = result;
    return true;
}

} // namespace swl
